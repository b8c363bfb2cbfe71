// libFuzzer target: the log reader, on any bytes. It must never crash, must give the same runs
// however the bytes are split, and must hand on well-formed runs with valid UTF-8 labels.

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "report/read/log_reader.h"
#include "report/text_encoding.h"
#include "testing/fuzz_check.h"

namespace {

std::string Describe(const Run& run) {
  std::string text = std::to_string(run.index) + "|" + run.label + "|" + run.start;
  for (const Sample& sample : run.samples) {
    text += "|" + std::to_string(sample.elapsedS);
    for (const std::optional<int64_t>& value : sample.values) {
      text += value ? "," + std::to_string(*value) : ",-";
    }
  }
  return text;
}

// The runs of data fed in pieces of at most piece bytes.
std::vector<std::string> Read(const char* data, size_t size, size_t piece, int64_t* skipped) {
  std::vector<std::string> runs;
  int lastIndex = 0;
  LogReader reader("fuzz.csv", 1, [&](const Run& run) {
    FUZZ_CHECK(run.index == lastIndex + 1);
    lastIndex = run.index;
    FUZZ_CHECK(!run.samples.empty());
    FUZZ_CHECK(ToUtf8Text(run.label) == run.label);
    FUZZ_CHECK(run.file == "fuzz.csv");
    FUZZ_CHECK(run.start.size() == 11);
    FUZZ_CHECK(run.samples.front().elapsedS == 0);
    for (size_t i = 1; i < run.samples.size(); ++i) {
      double step = run.samples[i].elapsedS - run.samples[i - 1].elapsedS;
      FUZZ_CHECK(step > 0 && step <= 61);
    }
    runs.push_back(Describe(run));
  });
  for (size_t at = 0; at < size; at += piece) {
    reader.Feed(data + at, std::min(piece, size - at));
  }
  reader.Finish();
  FUZZ_CHECK(reader.NextIndex() == lastIndex + 1);
  *skipped = reader.Skipped().count;
  return runs;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* bytes, size_t size) {
  const char* data = reinterpret_cast<const char*>(bytes);
  int64_t skipped = 0;
  std::vector<std::string> whole = Read(data, size, size == 0 ? 1 : size, &skipped);
  for (size_t piece : {size_t{1}, size_t{7}, size / 2 + 1}) {
    int64_t skippedAgain = 0;
    FUZZ_CHECK(Read(data, size, piece, &skippedAgain) == whole);
    FUZZ_CHECK(skippedAgain == skipped);
  }

  // The quick reading of a line agrees with the full one wherever it takes the line.
  std::string line(data, size);
  line.resize(line.find('\n') == std::string::npos ? size : line.find('\n') + 1);
  std::string padded = line + std::string(kQuickLineBytes, '\0');
  LogLine quick;
  if (const char* next = ParseCommonLogLine(padded.data(), &quick)) {
    LogLine full;
    FUZZ_CHECK(next == padded.data() + line.size());
    FUZZ_CHECK(ParseLogLine(std::string_view(line).substr(0, line.size() - 1), true, &full) ==
               LogLineKind::kSample);
    FUZZ_CHECK(quick.values == full.values && quick.comment == full.comment);
    FUZZ_CHECK(quick.time.hour == full.time.hour && quick.time.minute == full.time.minute &&
               quick.time.second == full.time.second);
  }
  return 0;
}
