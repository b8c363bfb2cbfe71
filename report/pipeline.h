#pragma once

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
// warnings and errors go to err, one line each. Returns the exit code. Every file is opened
// once before any is read, so that a missing one fails before any output is written.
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
  std::string
      failure;  // why the file could not be opened or read, e.g. "No such file or directory"
  SkippedLines skipped;
  int nextIndex = 0;
};

// Reads the file at path into runs numbered from firstIndex on, each named name (the path as
// the outputs show it: valid UTF-8). With parseWorkers > 0, that many threads parse the pieces
// of the file, and one more makes them into runs and calls the sink, while this one reads on;
// otherwise this thread does all. The parsing takes the memory for the samples from pool, where
// given. A failure to open or read the file ends the reading; the runs before it have been
// handed on.
LogFileRead ReadLogFile(const std::string& path, const std::string& name, int firstIndex,
                        const RunSink& sink, int parseWorkers = 0, SamplePool* pool = nullptr);
