#include "report/read/log_reader.h"

#include <algorithm>
#include <cstring>
#include <utility>
#include <vector>

#include "report/text_encoding.h"

namespace {

constexpr int kSecondsPerDay = 24 * 3600;
// More than any pause between two samples of one run (60 s at most, plus the sampling).
constexpr int kLongestStep = 61;

int SecondOfDay(const TimeOfDay& time) { return time.hour * 3600 + time.minute * 60 + time.second; }

// Forward in time from one time of day to the next, across midnight where the clock wrapped.
int Step(int from, int to) {
  int step = to - from;
  return step < 0 ? step + kSecondsPerDay : step;
}

// Spreads the samples [begin, end) of one second, wholeSecond, evenly across it.
void Spread(std::vector<Sample>& samples, size_t begin, size_t end, int64_t wholeSecond) {
  // Most seconds hold one line, which already has its time.
  for (size_t i = begin + 1; i < end; ++i) {
    samples[i].elapsedS = static_cast<double>(wholeSecond) +
                          static_cast<double>(i - begin) / static_cast<double>(end - begin);
  }
}

// Builds the segments of a piece, one sample at a time.
class SegmentBuilder {
 public:
  explicit SegmentBuilder(ParsedLines* piece) : parsed(piece) {}

  void Sample(int second, const std::string& comment,
              const std::array<MetricValue, kMetricCount>& values) {
    int step = Step(last, second);
    if (segment == nullptr || afterHeader || !comment.empty() || step > kLongestStep) {
      End();
      segment = &parsed->segments.emplace_back();
      // Only the piece's first segment can go on with a run of the piece before.
      segment->newRun = parsed->segments.size() > 1 || afterHeader || !comment.empty();
      segment->comment = comment;
      segment->firstSecond = second;
      if (!parsed->spare.empty()) {
        segment->samples = std::move(parsed->spare.back());
        segment->samples.clear();
        parsed->spare.pop_back();
      }
      segment->samples.reserve(expected);
      wholeSecond = 0;
      secondStart = 0;
      afterHeader = false;
    } else if (step > 0) {
      Spread(segment->samples, secondStart, segment->samples.size(), wholeSecond);
      if (secondStart == 0) {
        segment->firstSecondCount = segment->samples.size();
      }
      wholeSecond += step;
      secondStart = segment->samples.size();
    }
    last = second;
    segment->samples.push_back({static_cast<double>(wholeSecond), values});
  }

  // The place for the sample of a common line that goes on with the segment being built, at its
  // end, for ReadCommonLine to fill, so that the values are written once, where they stay;
  // nullptr where a segment must start first (at the first line, or after a header).
  ::Sample* Place() {
    if (segment == nullptr || afterHeader) {
      return nullptr;
    }
    return &segment->samples.emplace_back();
  }
  // The sample at the place is that of a line of this second: it stays, unless the time jumps so
  // far that a new run starts, where it moves to a segment of its own.
  void Placed(int second) {
    std::vector<::Sample>& samples = segment->samples;
    const int step = Step(last, second);
    if (step > kLongestStep) {
      const ::Sample moved = samples.back();
      samples.pop_back();
      Sample(second, std::string(), moved.values);
      return;
    }
    const size_t before = samples.size() - 1;
    if (step > 0) {
      Spread(samples, secondStart, before, wholeSecond);
      if (secondStart == 0) {
        segment->firstSecondCount = before;
      }
      wholeSecond += step;
      secondStart = before;
    }
    last = second;
    samples.back().elapsedS = static_cast<double>(wholeSecond);
  }
  // The place was not that of a common line.
  void Unplace() { segment->samples.pop_back(); }

  void Header() {
    End();
    afterHeader = true;
  }

  void End() {
    if (segment == nullptr) {
      return;
    }
    // The last second may go on in the next piece: the reader spreads it once it has ended.
    std::vector<::Sample>& samples = segment->samples;
    if (secondStart == 0) {
      segment->firstSecondCount = samples.size();
    }
    segment->lastSecond = last;
    segment->lastSecondStart = secondStart;
    segment->lastWholeSecond = wholeSecond;
    expected = std::max(expected, samples.size());
    segment = nullptr;
  }

  bool AfterHeader() const { return afterHeader; }

 private:
  ParsedLines* parsed;
  ParsedLines::Segment* segment = nullptr;
  bool afterHeader = false;
  int last = 0;
  int64_t wholeSecond = 0;
  size_t secondStart = 0;
  size_t expected = 0;  // room for a segment's samples, from the longest so far
};

}  // namespace

const char* LastLineBreak(const char* data, size_t size) {
  for (const char* at = data + size; at != data; --at) {
    if (at[-1] == '\n') {
      return at - 1;
    }
  }
  return nullptr;
}

void ParseLines(const char* data, size_t size, bool endsFile, ParsedLines* parsed,
                size_t longestLine) {
  parsed->segments.clear();
  parsed->lines = 0;
  parsed->skipped = {};
  SegmentBuilder builder(parsed);
  LogLine line;
  const std::string noComment;
  const char* end = data + size;
  while (data < end) {
    ++parsed->lines;
    if (static_cast<size_t>(end - data) >= kQuickLineBytes) {
      int second = 0;
      if (::Sample* place = builder.Place()) {
        const char* next = ReadCommonLine(data, &second, &place->values);
        if (next != nullptr && static_cast<size_t>(next - data) <= longestLine + 1) {
          builder.Placed(second);
          data = next;
          continue;
        }
        builder.Unplace();
      } else {
        std::array<MetricValue, kMetricCount> values;
        const char* next = ReadCommonLine(data, &second, &values);
        if (next != nullptr && static_cast<size_t>(next - data) <= longestLine + 1) {
          builder.Sample(second, noComment, values);
          data = next;
          continue;
        }
      }
    }
    const char* lineEnd =
        static_cast<const char*>(std::memchr(data, '\n', static_cast<size_t>(end - data)));
    bool terminated = lineEnd != nullptr || !endsFile;
    if (lineEnd == nullptr) {
      lineEnd = end;
    }
    const auto length = static_cast<size_t>(lineEnd - data);
    LogLineKind kind = length > longestLine
                           ? LogLineKind::kInvalid
                           : ParseLogLine(std::string_view(data, length), terminated, &line);
    data = lineEnd == end ? end : lineEnd + 1;
    switch (kind) {
      case LogLineKind::kSample:
        builder.Sample(SecondOfDay(line.time), line.comment,
                       {line.values[0], line.values[1], line.values[2]});
        break;
      case LogLineKind::kHeader:
        builder.Header();
        break;
      case LogLineKind::kInvalid:
        if (parsed->skipped.count++ == 0) {
          parsed->skipped.firstLine = parsed->lines;
        }
        break;
      case LogLineKind::kBlank:
      case LogLineKind::kCut:
        break;
    }
  }
  builder.End();
  parsed->headerAtEnd = builder.AfterHeader();
}

LogReader::LogReader(std::string fileName, int firstIndex, RunSink runSink, size_t longest)
    : sink(std::move(runSink)),
      file(std::move(fileName)),
      longestLine(longest),
      nextIndex(firstIndex) {}

void LogReader::Add(ParsedLines& piece) {
  for (ParsedLines::Segment& segment : piece.segments) {
    int step = Step(lastSecond, segment.firstSecond);
    if (inRun && !segment.newRun && step <= kLongestStep) {
      Continue(segment, step);
    } else {
      EndRun();
      StartRun(segment);
    }
  }
  if (piece.headerAtEnd) {
    EndRun();
  }
  if (piece.skipped.count > 0) {
    if (skipped.count == 0) {
      skipped.firstLine = lineNumber + piece.skipped.firstLine;
    }
    skipped.count += piece.skipped.count;
  }
  lineNumber += piece.lines;
}

void LogReader::StartRun(ParsedLines::Segment& segment) {
  inRun = true;
  run.file = file;
  run.index = nextIndex++;
  run.label = ToUtf8Text(segment.comment);
  char start[kTimeTextSize];
  int second = segment.firstSecond;
  FormatTimeText({second / 3600, second / 60 % 60, second % 60}, start);
  run.start = start;
  run.samples = std::move(segment.samples);
  lastSecond = segment.lastSecond;
  lastWholeSecond = segment.lastWholeSecond;
  lastSecondStart = segment.lastSecondStart;
}

void LogReader::Continue(ParsedLines::Segment& segment, int step) {
  std::vector<Sample>& samples = run.samples;
  size_t joined = samples.size();
  int64_t offset = lastWholeSecond + step;
  samples.insert(samples.end(), segment.samples.begin(), segment.samples.end());
  for (size_t i = joined; i < samples.size(); ++i) {
    samples[i].elapsedS += static_cast<double>(offset);
  }
  // The run's last second is spread only once it has ended, here or at the end of the run, so
  // that a second that goes on through many pieces costs no more than its lines.
  if (step > 0) {
    Spread(samples, lastSecondStart, joined, lastWholeSecond);
    lastSecondStart = joined + segment.lastSecondStart;
  } else if (segment.lastSecondStart > 0) {
    // It goes on in this segment's first second, and ends there.
    Spread(samples, lastSecondStart, joined + segment.firstSecondCount, lastWholeSecond);
    lastSecondStart = joined + segment.lastSecondStart;
  }
  lastSecond = segment.lastSecond;
  lastWholeSecond = offset + segment.lastWholeSecond;
}

void LogReader::Feed(const char* data, size_t size) {
  const char* end = data + size;
  if (!partial.empty()) {
    // The line that the bytes before left open: up to its line feed, or only its head when it is
    // too long, which is enough to show that.
    const char* lineFeed = static_cast<const char*>(std::memchr(data, '\n', size));
    const auto upTo = static_cast<size_t>((lineFeed == nullptr ? end : lineFeed) - data);
    const size_t room = longestLine + 1 - std::min(partial.size(), longestLine + 1);
    partial.append(data, std::min(upTo, room));
    if (lineFeed == nullptr) {
      return;
    }
    partial += '\n';
    ParseLines(partial.data(), partial.size(), false, &parsed, longestLine);
    partial.clear();
    Add(parsed);
    data = lineFeed + 1;
  }
  if (const char* lastBreak = LastLineBreak(data, static_cast<size_t>(end - data))) {
    ParseLines(data, static_cast<size_t>(lastBreak - data) + 1, false, &parsed, longestLine);
    Add(parsed);
    data = lastBreak + 1;
  }
  partial.assign(data, std::min(static_cast<size_t>(end - data), longestLine + 1));
}

void LogReader::Finish() {
  if (!partial.empty()) {
    ParseLines(partial.data(), partial.size(), true, &parsed, longestLine);
    partial.clear();
    Add(parsed);
  }
  EndRun();
}

void LogReader::EndRun() {
  if (!inRun) {
    return;
  }
  inRun = false;
  Spread(run.samples, lastSecondStart, run.samples.size(), lastWholeSecond);
  sink(run);
}
