#include "app/command_line.h"

#include <cstdlib>
#include <cstring>

#include "app/command_text.h"

namespace {

// Where the value of option starts: one separator character after the first match. Null when
// the option is missing; an empty text when it ends the line.
const char* FindOptionValue(const char* line, const char* option) {
  const char* match = std::strstr(line, option);
  if (match == nullptr) {
    return nullptr;
  }
  const char* value = match + std::strlen(option);
  if (*value != '\0') {
    ++value;
  }
  return value;
}

bool IsNumberSpace(char c) { return c == ' ' || (c >= '\t' && c <= '\r'); }

// atoi as the Windows C runtime does it: white space, an optional sign, digits. The total wraps
// around in 32 bits, and no digits give 0.
int32_t ReadNumber(const char* text) {
  while (IsNumberSpace(*text)) {
    ++text;
  }
  bool negative = false;
  if (*text == '+' || *text == '-') {
    negative = *text == '-';
    ++text;
  }
  uint32_t total = 0;
  for (; *text >= '0' && *text <= '9'; ++text) {
    total = total * 10u + static_cast<uint32_t>(*text - '0');
  }
  if (negative) {
    total = 0u - total;
  }
  return static_cast<int32_t>(total);
}

int32_t InRangeOr(int32_t value, int32_t low, int32_t high, int32_t fallback) {
  return value < low || value > high ? fallback : value;
}

}  // namespace

void ParseCommandLine(const char* commandLine, RunSettings* settings) {
  constexpr size_t kTextLimit = kSettingsTextSize - 1;

  if (const char* name = FindOptionValue(commandLine, "-proc")) {
    size_t length = WatchedNameLength(name, std::strcspn(name, " "));
    settings->processNameTooLong = length > kTextLimit;
    if (settings->processNameTooLong) {
      length = kTextLimit;
    }
    std::memcpy(settings->processName, name, length);
    settings->processName[length] = '\0';
  }

  const char* interval = FindOptionValue(commandLine, "-time");
  if (interval != nullptr && *interval != '\0') {
    settings->intervalMs = InRangeOr(ReadNumber(interval), 100, 60000, 1000);
  }

  const char* repeat = FindOptionValue(commandLine, "-repeat");
  if (repeat != nullptr && *repeat != '\0') {
    settings->repeatCount = InRangeOr(ReadNumber(repeat), 1, 500, 5);
  }

  const char* comment = FindOptionValue(commandLine, "-text");
  if (comment != nullptr && *comment != '\0') {
    size_t length = CutCommandTextLength(comment, std::strlen(comment), kTextLimit);
    for (size_t i = 0; i < length; ++i) {
      // A line break would split the run's first line in two.
      char c = comment[i];
      settings->commentText[i] = c == '\r' || c == '\n' ? ' ' : c;
    }
    settings->commentText[length] = '\0';
  }
}

char* JoinArguments(int argc, const char* const* argv) {
  size_t size = 1;
  for (int i = 1; i < argc; ++i) {
    size += std::strlen(argv[i]) + 1;
  }
  char* line = static_cast<char*>(std::malloc(size));
  if (line == nullptr) {
    return nullptr;
  }
  char* end = line;
  for (int i = 1; i < argc; ++i) {
    if (i > 1) {
      *end++ = ' ';
    }
    size_t length = std::strlen(argv[i]);
    std::memcpy(end, argv[i], length);
    end += length;
  }
  *end = '\0';
  size_t start = 0;
  while (line[start] >= 1 && line[start] <= 32) {
    ++start;
  }
  std::memmove(line, line + start, static_cast<size_t>(end - line) - start + 1);
  return line;
}
