#pragma once

#include <cstddef>
#include <optional>
#include <ostream>

// Where perfwatch-report writes, and what it knows of its standard output.
struct ReportStreams {
  std::ostream& out;  // standard output
  std::ostream& err;  // standard error
  bool unicode;       // out shows characters past ASCII (see StdoutIsUnicodeTerminal)
  // Called before a data form goes to out, so that its bytes are written as they are.
  void (*setOutBinary)();
  size_t tableWidth = 0;  // the table's width in columns (see TableWidth); 0: no limit
};

// The width that the table fits, in columns: COLUMNS where it is set to a whole number from 1
// on, else the terminal's (terminalColumns, as StdoutTerminalColumns gives it: 80 when the
// terminal does not tell), else 0, no limit, for standard output that is not a terminal.
size_t TableWidth(const char* columns, std::optional<size_t> terminalColumns);

// The whole of perfwatch-report after the C++ run-time's start: reads the command line (GNU
// style, see --help), makes the report and returns the exit code (see pipeline/pipeline.h). Usage
// errors and files that cannot be read or written give kExitError with one line on err.
int ReportMain(int argc, const char* const* argv, const ReportStreams& streams);
