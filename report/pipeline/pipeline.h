#pragma once

#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <mutex>
#include <optional>
#include <ostream>
#include <string>
#include <vector>

#include "report/analysis/comparison.h"
#include "report/analysis/run_selection.h"
#include "report/analysis/summary.h"
#include "report/export/exporter.h"
#include "report/read/log_reader.h"
#include "report/read/log_text.h"

// The flow of a report, from the files to the forms, on several threads; its stages are
// described at the top of pipeline.cpp.

// The exit codes of perfwatch-report. With --compare, --check gives kExitGrows when the
// candidate is worse, kExitOk when it is not, and kExitInconclusive when the runs are too few
// to tell.
constexpr int kExitOk = 0;            // done; with --check: no checked run grows
constexpr int kExitGrows = 1;         // --check: some checked run grows
constexpr int kExitError = 2;         // a usage error, or a file that cannot be read or written
constexpr int kExitInconclusive = 3;  // --check: none grows, but some is inconclusive, or none

// The two groups of --compare: the runs of the first file against those of the second, or the
// runs that two selections choose. A run that both choose is compared in neither.
struct CompareSettings {
  bool byFile = true;
  RunSelection baseline;
  RunSelection candidate;
  GroupChoice baselineChoice;  // as the forms show how the groups were chosen
  GroupChoice candidateChoice;
};

struct ReportSettings {
  std::vector<std::string> files;  // as named on the command line
  RunSelection selection;
  AnalysisOptions analysis;
  bool check = false;  // the exit code gives the verdict
  std::string madeAt;  // local time, "2026-12-22 14:03:04"
  // With --compare: the report covers the selected runs of the two groups, and adds the
  // comparison.
  std::optional<CompareSettings> compare;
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
// memory in for every run costs more than reading a short run. It keeps a bounded number of
// them, with room for a bounded number of samples in all, so that the memory of long runs goes
// back to the system and the pool never grows with the file.
class SamplePool {
 public:
  void Give(std::vector<Sample>&& samples);
  // Moves up to count kept ones to the end of into.
  void Take(std::vector<std::vector<Sample>>& into, size_t count);

 private:
  static constexpr size_t kKept = 256;
  static constexpr size_t kKeptSamples = size_t{1} << 18;  // 8 MiB
  std::mutex mutex;
  std::vector<std::vector<Sample>> kept;
  size_t keptSamples = 0;  // the room of those kept
};

// The samples of the runs between the reader and the forms, bounded, so that memory follows
// the longest run and never the number of runs: the reader waits for room before the run that it
// reads grows on. A run longer than the budget is read while no other is held.
class SampleBudget {
 public:
  explicit SampleBudget(size_t samples) : budget(samples) {}

  // Waits while runs that were handed on are held and, with the reading run's samples, pass the
  // budget. Returns at once after Cancel.
  void WaitForRoom(size_t reading);
  // The samples of runs handed on to the summaries, and of runs that the forms are done with.
  void HandOn(size_t samples);
  void GiveBack(size_t samples);
  // Ends every wait, for good: what gives back has failed.
  void Cancel();

 private:
  const size_t budget;
  std::mutex mutex;
  std::condition_variable room;
  size_t handedOn = 0;
  bool cancelled = false;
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
