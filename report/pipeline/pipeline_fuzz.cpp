// libFuzzer target: the reading of a log, on any bytes, through ReadLogFile as the report reads
// a file (in reads and pieces, through LogText), through LogReader::Feed of its text, and
// through LogText as --follow reads a file that grows. It must
// never crash, must give the same runs and skipped lines however the bytes are split, and must hand
// on well-formed runs with valid UTF-8 labels. Small pieces and a short longest line let small
// inputs reach the lines that no piece holds whole. (The parsing threads hand the pieces on in
// order, so that they change nothing here: PipelineTest checks them, on large files, and under
// TSan.)

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "report/pipeline/log_file_reading.h"
#include "report/read/log_reader.h"
#include "report/read/log_text.h"
#include "report/text_encoding.h"
#include "testing/fuzz_check.h"
#include "testing/log_text_reading.h"

namespace {

std::string Describe(const Run& run) {
  std::string text = std::to_string(run.index) + "|" + run.label + "|" + run.start;
  for (const Sample& sample : run.samples) {
    text += "|" + std::to_string(sample.elapsedS);
    for (MetricValue value : sample.values) {
      text += value ? "," + std::to_string(*value) : ",-";
    }
  }
  return text;
}

struct Read {
  std::vector<std::string> runs;
  int64_t skipped = 0;
  int64_t firstSkipped = 0;

  bool operator==(const Read& other) const {
    return runs == other.runs && skipped == other.skipped && firstSkipped == other.firstSkipped;
  }
};

// Checks each run as it comes and keeps its description.
class Checker {
 public:
  explicit Checker(Read* into) : read(into) {}

  void operator()(const Run& run) {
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
    for (const Sample& sample : run.samples) {
      for (MetricValue value : sample.values) {
        FUZZ_CHECK(!value || *value >= 0);
      }
    }
    read->runs.push_back(Describe(run));
  }

  int lastIndex = 0;

 private:
  Read* read;
};

// The bytes fed to a LogReader in pieces of at most piece bytes.
Read Feed(const std::string& bytes, size_t piece, size_t longestLine) {
  Read read;
  Checker checker(&read);
  LogReader reader(
      "fuzz.csv", 1, [&](const Run& run) { checker(run); }, longestLine);
  for (size_t at = 0; at < bytes.size(); at += piece) {
    reader.Feed(bytes.data() + at, std::min(piece, bytes.size() - at));
  }
  reader.Finish();
  FUZZ_CHECK(reader.NextIndex() == checker.lastIndex + 1);
  read.skipped = reader.Skipped().count;
  read.firstSkipped = reader.Skipped().firstLine;
  return read;
}

// The bytes read as a file that gives at most chunk bytes at a time.
Read ReadAsFile(const std::string& bytes, size_t chunk, const ReadSettings& settings) {
  Read read;
  Checker checker(&read);
  size_t at = 0;
  LogFileRead result = ReadLogFile(
      [&](char* data, size_t size) {
        size_t got = std::min({size, chunk, bytes.size() - at});
        std::copy(bytes.begin() + static_cast<std::ptrdiff_t>(at),
                  bytes.begin() + static_cast<std::ptrdiff_t>(at + got), data);
        at += got;
        return got;
      },
      "fuzz.csv", 1, [&](const Run& run) { checker(run); }, settings);
  FUZZ_CHECK(result.ok);
  FUZZ_CHECK(result.nextIndex == checker.lastIndex + 1);
  read.skipped = result.skipped.count;
  read.firstSkipped = result.skipped.firstLine;
  return read;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* bytes, size_t size) {
  const std::string data(reinterpret_cast<const char*>(bytes), size);

  // As the report reads a file, and its text (of UTF-16 made UTF-8) fed in pieces.
  const Read whole = ReadAsFile(data, size + 1, ReadSettings());
  const std::string text = testing_support::TextOf(data, data.size(), data.size() + 4);
  FUZZ_CHECK(Feed(text, text.size() + 1, kLongestLogLine) == whole);
  for (size_t piece : {size_t{1}, size_t{7}, text.size() / 2 + 1}) {
    FUZZ_CHECK(Feed(text, piece, kLongestLogLine) == whole);
  }
  // Followed as it grows, the same text, whatever a look cuts.
  for (size_t chunk : {size_t{1}, size_t{3}, size / 2 + 1}) {
    FUZZ_CHECK(testing_support::FollowedTextOf(data, chunk, 8) == text);
  }

  // With pieces of a few lines and a short longest line.
  ReadSettings small;
  small.pieceBytes = 64;
  small.readBytes = 16;
  small.longestLine = 40;
  const Read fed = Feed(text, text.size() + 1, small.longestLine);
  FUZZ_CHECK(Feed(text, 3, small.longestLine) == fed);
  FUZZ_CHECK(ReadAsFile(data, 5, small) == fed);

  // The quick reading of a line agrees with the full one wherever it takes the line.
  std::string line =
      data.substr(0, data.find('\n') == std::string::npos ? size : data.find('\n') + 1);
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
