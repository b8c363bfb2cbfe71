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

// atoi as the Windows C runtime does it, after its white space: an optional sign, digits. The
// total wraps around in 32 bits, and no digits give 0. *digitsEnd is where the digits end, or
// text when there are none.
int32_t ReadNumber(const char* text, const char** digitsEnd) {
  const char* start = text;
  bool negative = false;
  if (*text == '+' || *text == '-') {
    negative = *text == '-';
    ++text;
  }
  const char* digits = text;
  uint32_t total = 0;
  for (; *text >= '0' && *text <= '9'; ++text) {
    total = total * 10u + static_cast<uint32_t>(*text - '0');
  }
  *digitsEnd = text == digits ? start : text;
  if (negative) {
    total = 0u - total;
  }
  return static_cast<int32_t>(total);
}

// Copies text[0, length) into out, cut to fit with "..." at its end, never inside a character.
void CopyShown(const char* text, size_t length, char (&out)[kIgnoredTextSize]) {
  constexpr char kMore[] = "...";
  constexpr size_t kRoom = kIgnoredTextSize - 1;
  size_t kept =
      length <= kRoom ? length : CutCommandTextLength(text, length, kRoom - (sizeof kMore - 1));
  std::memcpy(out, text, kept);
  if (kept < length) {
    std::memcpy(out + kept, kMore, sizeof kMore - 1);
    kept += sizeof kMore - 1;
  }
  out[kept] = '\0';
}

// Reads the value of a numeric option, which starts at text (null: the option was not given),
// into *value when it is in low..high; otherwise sets *value to fallback and says why.
void ReadRangedValue(const char* text, int32_t low, int32_t high, int32_t fallback, int32_t* value,
                     IgnoredValue* ignored) {
  if (text == nullptr) {
    return;
  }
  ignored->low = low;
  ignored->high = high;
  ignored->taken = fallback;
  while (IsNumberSpace(*text)) {
    ++text;
  }
  const char* digitsEnd = text;
  int32_t number = ReadNumber(text, &digitsEnd);
  if (digitsEnd != text) {
    if (number >= low && number <= high) {
      *value = number;
      return;
    }
    ignored->reason = IgnoredReason::kOutOfRange;
    CopyShown(text, static_cast<size_t>(digitsEnd - text), ignored->text);
  } else if (*text == '\0') {
    ignored->reason = IgnoredReason::kNoValue;
  } else {
    ignored->reason = IgnoredReason::kNotANumber;
    const char* word = text;
    while (*word != '\0' && !IsNumberSpace(*word)) {
      ++word;
    }
    CopyShown(text, static_cast<size_t>(word - text), ignored->text);
  }
  *value = fallback;
}

}  // namespace

IgnoredValues ParseCommandLine(const char* commandLine, RunSettings* settings) {
  constexpr size_t kTextLimit = kSettingsTextSize - 1;
  IgnoredValues ignored;
  ignored.interval.option = "-time";
  ignored.repeat.option = "-repeat";

  if (const char* name = FindOptionValue(commandLine, "-proc")) {
    size_t length = WatchedNameLength(name, std::strcspn(name, " "));
    settings->processNameTooLong = length > kTextLimit;
    if (settings->processNameTooLong) {
      length = kTextLimit;
    }
    std::memcpy(settings->processName, name, length);
    settings->processName[length] = '\0';
  }

  ReadRangedValue(FindOptionValue(commandLine, "-time"), 100, 60000, 1000, &settings->intervalMs,
                  &ignored.interval);
  ReadRangedValue(FindOptionValue(commandLine, "-repeat"), 1, 500, 5, &settings->repeatCount,
                  &ignored.repeat);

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
  return ignored;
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
