// libFuzzer target: the command line parser and the joining of separate arguments.

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "app/command_line.h"
#include "testing/fuzz_check.h"

namespace {

template <size_t size>
bool Terminated(const char (&text)[size]) {
  return std::memchr(text, '\0', sizeof text) != nullptr;
}

bool SameSettings(const RunSettings& a, const RunSettings& b) {
  return std::strcmp(a.processName, b.processName) == 0 &&
         std::strcmp(a.commentText, b.commentText) == 0 && a.intervalMs == b.intervalMs &&
         a.repeatCount == b.repeatCount && a.processNameTooLong == b.processNameTooLong;
}

// What is told of an ignored value: the default that was taken, and a value unless there was none.
void CheckIgnored(const IgnoredValue& ignored, int32_t setting) {
  FUZZ_CHECK(Terminated(ignored.text));
  if (ignored.reason == IgnoredReason::kNone) {
    return;
  }
  FUZZ_CHECK(setting == ignored.taken);
  FUZZ_CHECK(ignored.low <= ignored.high);
  FUZZ_CHECK((ignored.text[0] == '\0') == (ignored.reason == IgnoredReason::kNoValue));
}

void CheckParse(const char* line) {
  RunSettings settings;
  IgnoredValues ignored = ParseCommandLine(line, &settings);
  CheckIgnored(ignored.interval, settings.intervalMs);
  CheckIgnored(ignored.repeat, settings.repeatCount);
  FUZZ_CHECK(Terminated(settings.processName));
  FUZZ_CHECK(Terminated(settings.commentText));
  FUZZ_CHECK(settings.intervalMs >= 100 && settings.intervalMs <= 60000);
  FUZZ_CHECK(settings.repeatCount >= 1 && settings.repeatCount <= 500);
  FUZZ_CHECK(std::strchr(settings.processName, ' ') == nullptr);
  FUZZ_CHECK(std::strpbrk(settings.commentText, "\r\n") == nullptr);
  FUZZ_CHECK(settings.processName[0] == '\0' || std::strstr(line, settings.processName));
  FUZZ_CHECK(!settings.processNameTooLong || std::strlen(settings.processName) == 255);

  RunSettings again;
  ParseCommandLine(line, &again);
  FUZZ_CHECK(SameSettings(settings, again));
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  // Exactly the input and its NUL, so that a read past it is caught.
  char* line = static_cast<char*>(std::malloc(size + 1));
  std::memcpy(line, data, size);
  line[size] = '\0';
  CheckParse(line);

  // The same bytes as separate arguments, split at their NULs.
  std::vector<const char*> argv{"perfwatch"};
  for (size_t at = 0; at <= size && argv.size() < 64; at += std::strlen(line + at) + 1) {
    argv.push_back(line + at);
  }
  char* joined = JoinArguments(static_cast<int>(argv.size()), argv.data());
  FUZZ_CHECK(joined != nullptr);
  FUZZ_CHECK(joined[0] == '\0' || static_cast<unsigned char>(joined[0]) > 32);
  CheckParse(joined);
  std::free(joined);
  std::free(line);
  return 0;
}
