#include <langinfo.h>
#include <sys/ioctl.h>
#include <unistd.h>

#include <clocale>
#include <cstring>
#include <string>

#include "report/terminal.h"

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
