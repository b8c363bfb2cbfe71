#pragma once

#include <cstddef>
#include <optional>

// What the report needs to know of its standard output. Implemented by the platforms
// (terminal_posix.cpp, terminal_win32.cpp), but for TableWidth (terminal.cpp).

// The width that the table fits, in columns: COLUMNS where it is set to a whole number from 1
// on, else the terminal's (terminalColumns, as StdoutTerminalColumns gives it: 80 when the
// terminal does not tell), else 0, no limit, for standard output that is not a terminal.
size_t TableWidth(const char* columns, std::optional<size_t> terminalColumns);

// Whether standard output is a terminal under a UTF-8 locale, so that it shows the table's
// characters beyond ASCII. Always false on Windows, whose consoles are not UTF-8 by default.
bool StdoutIsUnicodeTerminal();

// Opens the null device on each of the three standard descriptors that the program was started
// without, so that no file that the report opens takes one's place, where the table or a message
// would go into it. Returns false when standard output was among them: a report written there
// would go nowhere.
bool KeepStandardStreams();

// Has standard output pass bytes as they are, for a data form sent there: Windows would turn
// each line feed into CR LF.
void SetStdoutBinary();

// The width of the terminal that standard output is, in columns; 0 when it does not tell, and
// empty when standard output is not a terminal (a file, a pipe). On Windows the console
// window's width, less the last column, where the console would wrap the line itself.
std::optional<size_t> StdoutTerminalColumns();

// The height of the terminal that standard output is, in lines; empty when it does not tell or
// is not a terminal.
std::optional<size_t> StdoutTerminalRows();

// Whether standard output is a terminal that the live view can draw over in place: on Windows a
// console whose virtual-terminal processing could be turned on (Windows 10 and later), which
// this turns on.
bool StdoutRedraws();
