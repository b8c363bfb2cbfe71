#pragma once

#include <cstddef>
#include <cstdint>
#include <mutex>
#include <ostream>
#include <string>
#include <vector>

#include "report/analysis/run_selection.h"
#include "report/analysis/summary.h"
#include "report/export/exporter.h"
#include "report/read/log_reader.h"
#include "report/read/log_text.h"

// The flow of a report, from the files to the forms, on several threads; its stages are
// described at the top of pipeline.cpp.

// The exit codes of perfwatch-report.
constexpr int kExitOk = 0;            // done; with --check: no checked run grows
constexpr int kExitGrows = 1;         // --check: some checked run grows
constexpr int kExitError = 2;         // a usage error, or a file that cannot be read or written
constexpr int kExitInconclusive = 3;  // --check: none grows, but some is inconclusive, or none

struct ReportSettings {
  std::vector<std::string> files;  // as named on the command line
  RunSelection selection;
  AnalysisOptions analysis;
  bool check = false;  // the exit code gives the verdict
  std::string madeAt;  // local time, "2026-12-22 14:03:04"
};

// One form being made, and where it goes.
struct ReportOutput {
  Exporter* exporter;
  std::ostream* out;
};

// Reads the files in order, summarises every run, and hands the selected ones to each output;
// warnings and errors go to err, one line each. Returns the exit code. Every file ("-" is
// standard input) is opened once, before any is read, and read as a stream, so that a missing
// one fails before any output is written, and a FIFO or a pipe is read whole.
int MakeReport(const ReportSettings& settings, const std::vector<ReportOutput>& outputs,
               std::ostream& err);

// The memory of runs that are done with, for the parsing threads to use again: faulting fresh
// memory in for every run costs more than reading the run. It keeps a bounded number of them.
class SamplePool {
 public:
  void Give(std::vector<Sample>&& samples);
  // Moves up to count kept ones to the end of into.
  void Take(std::vector<std::vector<Sample>>& into, size_t count);

 private:
  static constexpr size_t kKept = 256;
  std::mutex mutex;
  std::vector<std::vector<Sample>> kept;
};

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
  int parseWorkers = 0;        // threads that parse the pieces; 0: the calling thread does all
  SamplePool* pool = nullptr;  // lends memory for the samples, where given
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
