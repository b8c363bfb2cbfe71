#include "report/app/terminal.h"

#include <charconv>
#include <cstring>

size_t TableWidth(const char* columns, std::optional<size_t> terminalColumns) {
  if (columns != nullptr && *columns != '\0') {
    size_t width = 0;
    const char* end = columns + std::strlen(columns);
    auto [last, error] = std::from_chars(columns, end, width);
    if (error == std::errc() && last == end && width > 0) {
      return width;
    }
  }
  if (terminalColumns) {
    return *terminalColumns > 0 ? *terminalColumns : 80;
  }
  return 0;
}
