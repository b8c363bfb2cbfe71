#include <fcntl.h>
#include <io.h>
#include <windows.h>

#include <cstdio>

#include "report/app/terminal.h"

bool StdoutIsUnicodeTerminal() { return false; }

// A standard handle that is missing fails the writes to it, which says so.
bool KeepStandardStreams() { return true; }

void SetStdoutBinary() {
  std::fflush(stdout);
  _setmode(_fileno(stdout), _O_BINARY);
}

std::optional<size_t> StdoutTerminalColumns() {
  CONSOLE_SCREEN_BUFFER_INFO console;
  if (GetConsoleScreenBufferInfo(GetStdHandle(STD_OUTPUT_HANDLE), &console) == 0) {
    return std::nullopt;
  }
  // A line that fills the last column moves the cursor on by itself, and its line feed then
  // leaves an empty line.
  int columns = console.srWindow.Right - console.srWindow.Left + 1;
  return columns > 1 ? static_cast<size_t>(columns - 1) : 0;
}

std::optional<size_t> StdoutTerminalRows() {
  CONSOLE_SCREEN_BUFFER_INFO console;
  if (GetConsoleScreenBufferInfo(GetStdHandle(STD_OUTPUT_HANDLE), &console) == 0) {
    return std::nullopt;
  }
  return static_cast<size_t>(console.srWindow.Bottom - console.srWindow.Top + 1);
}

bool StdoutRedraws() {
  HANDLE out = GetStdHandle(STD_OUTPUT_HANDLE);
  DWORD mode = 0;
  return GetConsoleMode(out, &mode) != 0 &&
         SetConsoleMode(out, mode | 0x0004 /* ENABLE_VIRTUAL_TERMINAL_PROCESSING */) != 0;
}
