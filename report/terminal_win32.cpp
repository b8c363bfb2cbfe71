#include <fcntl.h>
#include <io.h>

#include <cstdio>

#include "report/terminal.h"

bool StdoutIsUnicodeTerminal() { return false; }

// A standard handle that is missing fails the writes to it, which says so.
bool KeepStandardStreams() { return true; }

void SetStdoutBinary() {
  std::fflush(stdout);
  _setmode(_fileno(stdout), _O_BINARY);
}
