#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "report/read/log_line.h"
#include "report/run.h"

// Receives each run once it has ended. It may take the run over (move from it): the reader
// starts its next run afresh.
using RunSink = std::function<void(Run& run)>;

// The lines of a file that were not log lines.
struct SkippedLines {
  int64_t count = 0;
  int64_t firstLine = 0;  // 1-based; 0 when none was skipped
};

// The reading of a log, on one thread: its lines into samples, and the samples into runs. How
// the pieces of a file are shared out among threads is the pipeline's (report/pipeline/pipeline.h).

// A piece of a log, read and cut into the parts of runs that it holds: the part of reading that
// the pieces of one file can go through independently. Only where one piece meets the next is
// anything left to decide.
struct ParsedLines {
  // Consecutive samples that belong to one run, as far as the piece shows.
  struct Segment {
    // It starts a run: it follows a header or another segment of the piece, or its first line
    // has a comment. Otherwise it goes on with the run before, unless the time says not.
    bool newRun = false;
    std::string comment;  // of its first line, as the file holds it
    int firstSecond = 0;  // the time of day of its first and last sample, in seconds
    int lastSecond = 0;
    // Samples, their times from the segment's first second on, unwrapped across midnight, with
    // the lines of a second spread across it, except in its last second, which may go on in the
    // next piece: its lines have the whole second.
    std::vector<Sample> samples;
    size_t firstSecondCount = 0;  // the samples of its first second
    size_t lastSecondStart = 0;   // the first sample of its last second
    int64_t lastWholeSecond = 0;  // the whole seconds from its first sample to its last
  };
  std::vector<Segment> segments;
  // Memory that the caller lends for the segments' samples, used before any is allocated.
  std::vector<std::vector<Sample>> spare;
  bool headerAtEnd = false;  // a header follows the last segment: the next sample starts a run
  int64_t lines = 0;         // every line of the piece
  SkippedLines skipped;      // its lines that are not log lines; firstLine counts from 1 in it
};

// The last line feed of data, where a piece of it may end; nullptr when there is none.
const char* LastLineBreak(const char* data, size_t size);

// Reads the lines of data, which ends in a line break, except where endsFile: the file's last
// line may lack it. A line longer than longestLine is not a log line.
void ParseLines(const char* data, size_t size, bool endsFile, ParsedLines* parsed,
                size_t longestLine = kLongestLogLine);

// Turns the pieces of one log into runs as they stream past. Only the run being read is kept,
// so memory grows with the longest run and never with the file.
//
// A run starts after a header, at a line with a comment, where the time goes back (except
// across midnight) and where it jumps forward by more than 61 seconds. Within a run the time of
// day is unwrapped across midnight, and the lines that share a second are spread evenly across
// it: the second's k lines get the offsets 0, 1/k, ... (k-1)/k.
class LogReader {
 public:
  // file: the file's name as the outputs show it (valid UTF-8); runs are numbered from
  // firstIndex on. A line longer than longestLine is not a log line (see ParseLines).
  LogReader(std::string file, int firstIndex, RunSink sink, size_t longestLine = kLongestLogLine);

  // The next piece of the file, as ParseLines read it; its samples are taken over.
  void Add(ParsedLines& parsed);
  // The next bytes of the file, split anywhere: ParseLines and Add in one. Of a line that is
  // longer than longestLine, only as much is kept as shows that.
  void Feed(const char* data, size_t size);
  // The end of the file: reads what Feed holds of a last line without its line break, and
  // hands on the last run.
  void Finish();

  // The samples of the run being read.
  size_t HeldSamples() const { return inRun ? run.samples.size() : 0; }
  // The run being read, while one is; its first Settled() samples keep their times whatever
  // lines follow (those of its last second are spread only once that second has ended).
  const Run* Reading() const { return inRun ? &run : nullptr; }
  size_t Settled() const { return inRun ? lastSecondStart : 0; }
  // The number that the next run (in this file or the next) gets.
  int NextIndex() const { return nextIndex; }
  // Numbers the runs that start from now on from next on: files followed side by side number
  // their runs in the order that the runs start.
  void NumberFrom(int next) { nextIndex = next; }
  const SkippedLines& Skipped() const { return skipped; }

 private:
  void StartRun(ParsedLines::Segment& segment);
  void Continue(ParsedLines::Segment& segment, int step);
  void EndRun();

  RunSink sink;
  std::string file;
  size_t longestLine;
  int nextIndex;
  SkippedLines skipped;
  int64_t lineNumber = 0;
  std::string partial;  // a line that the last Feed did not end, or its head when it is too long
  ParsedLines parsed;   // Feed's

  Run run;
  bool inRun = false;
  int lastSecond = 0;           // the time of day of the run's last sample
  int64_t lastWholeSecond = 0;  // whole seconds from the run's first sample to its last
  size_t lastSecondStart = 0;   // the first sample of the run's last second, not yet spread
};
