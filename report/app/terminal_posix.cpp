#include <fcntl.h>
#include <langinfo.h>
#include <sys/ioctl.h>
#include <unistd.h>

#include <clocale>
#include <cstring>
#include <string>

#include "report/app/terminal.h"

bool StdoutIsUnicodeTerminal() {
  if (isatty(STDOUT_FILENO) == 0) {
    return false;
  }
  // The user's character set, asked for and then given back, so that nothing else that the
  // report does depends on the locale.
  const char* current = std::setlocale(LC_CTYPE, nullptr);
  std::string saved = current != nullptr ? current : "C";
  bool utf8 = false;
  if (std::setlocale(LC_CTYPE, "") != nullptr) {
    const char* codeset = nl_langinfo(CODESET);
    utf8 = codeset != nullptr && std::strcmp(codeset, "UTF-8") == 0;
  }
  std::setlocale(LC_CTYPE, saved.c_str());
  return utf8;
}

bool KeepStandardStreams() {
  bool stdoutOpen = true;
  for (int fd : {STDIN_FILENO, STDOUT_FILENO, STDERR_FILENO}) {
    if (fcntl(fd, F_GETFD) == -1) {
      // The lowest free descriptor: this one.
      open("/dev/null", fd == STDIN_FILENO ? O_RDONLY : O_WRONLY);
      stdoutOpen &= fd != STDOUT_FILENO;
    }
  }
  return stdoutOpen;
}

void SetStdoutBinary() {}

std::optional<size_t> StdoutTerminalColumns() {
  if (isatty(STDOUT_FILENO) == 0) {
    return std::nullopt;
  }
  winsize size{};
  if (ioctl(STDOUT_FILENO, TIOCGWINSZ, &size) != 0) {
    return 0;
  }
  return size.ws_col;
}

std::optional<size_t> StdoutTerminalRows() {
  winsize size{};
  if (isatty(STDOUT_FILENO) == 0 || ioctl(STDOUT_FILENO, TIOCGWINSZ, &size) != 0 ||
      size.ws_row == 0) {
    return std::nullopt;
  }
  return size.ws_row;
}

bool StdoutRedraws() { return isatty(STDOUT_FILENO) != 0; }
