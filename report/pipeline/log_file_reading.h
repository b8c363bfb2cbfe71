#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

#include "report/pipeline/sample_memory.h"
#include "report/read/log_reader.h"
#include "report/read/log_text.h"

// One log file read as a stream, in pieces that several threads parse.

// What reading one file gave.
struct LogFileRead {
  bool ok = false;
  std::string failure;  // why the file could not be read whole
  SkippedLines skipped;
  int nextIndex = 0;
};

// How a file is read. The defaults are the report's; tests and the fuzzer make the pieces and
// the lines small, so that small inputs take every path.
struct ReadSettings {
  int parseWorkers = 0;            // threads that parse the pieces; 0: the calling thread does all
  SamplePool* pool = nullptr;      // lends memory for the samples, where given
  SampleBudget* budget = nullptr;  // waited on before the reading run grows, where given
  size_t pieceBytes = size_t{256} << 10;  // what one parsing thread reads at a time
  size_t readBytes = size_t{64} << 10;    // one read of the file: small reads are copied faster
  size_t longestLine = kLongestLogLine;   // a longer line is not a log line; below pieceBytes
  // A line longer still ends the reading of the file with a failure: no log holds one, and an
  // input such as /dev/zero, one endless line, would otherwise be read for ever.
  int64_t longestSkippedLine = int64_t{1} << 30;
};

// Reads a file through read into runs numbered from firstIndex on, each named name (the path as
// the outputs show it: valid UTF-8). With settings.parseWorkers > 0, that many threads parse the
// pieces of the file, and one more makes them into runs and calls the sink, while this one reads
// on; otherwise this thread does all. The file's bytes are read as LogText takes them (UTF-16
// as UTF-8, without a byte-order mark). A line longer than settings.longestLine is skipped as not
// a log line, and only its head is ever held. A line longer than settings.longestSkippedLine
// ends the reading with a failure; the runs before it have been handed on.
LogFileRead ReadLogFile(const ReadBytes& read, const std::string& name, int firstIndex,
                        const RunSink& sink, const ReadSettings& settings = {});
