#pragma once

#include <cstdint>
#include <functional>
#include <limits>
#include <string>
#include <vector>

#include "report/analysis/run_selection.h"
#include "report/analysis/summary.h"
#include "report/export/exporter.h"
#include "report/export/live_view.h"
#include "report/pipeline/make_report.h"
#include "report/read/followed_file.h"
#include "report/text_encoding.h"

// The flow of perfwatch-report --follow and --record, on this one thread (a followed log grows by
// a line a pause):
//
//   files      each read as it grows (FollowedFile, read/), its text decoded as a finished file's
//              is (LogText) and cut into runs (LogReader); a file is read only once those before
//              it have been read to their ends, so that the runs that they hold are numbered as
//              the report of the finished files numbers them, and a run that starts later takes
//              the next number;
//   answers    the run being read of each file judged after every block of its samples whose
//              times are settled (EarlyJudge, analysis/), and told once certain (LiveView,
//              export/): early while a recorder writes it, or whole once no recorder does;
//   forms      each run that ends, as the selection chooses it (--runs, --label), handed to every
//              output form; every run that is still being read ends when the following does.
//
// Memory follows the runs being read, one a file, and a few kept for the view; never how long
// the following lasts.

struct FollowSettings {
  std::vector<FileName> files;
  std::vector<int64_t> from;  // the byte of each file where reading starts; 0 where not given
  RunSelection selection;
  AnalysisOptions analysis;
  // The span that the recorder plans, seconds from the first sample to the last; NaN unknown.
  double plannedSpanS = std::numeric_limits<double>::quiet_NaN();
  double intervalS = std::numeric_limits<double>::quiet_NaN();  // its pause, for the progress
  int plannedSamples = 0;                                       // for the progress; 0 where unknown
  // --follow --check: end at the first certain answer of a run being recorded, or once every
  // file has been read with nothing recording it.
  bool endAtAnswer = false;
  // --record: the one run that its recorder appends to the one file; the following ends with
  // the recorder, and a run whose first samples have no values finds no process of this name.
  bool record = false;
  std::string processName;
  std::string madeAt;
};

// What the flow asks of the program.
struct FollowHooks {
  // Whether file number order is being recorded now.
  std::function<bool(size_t order, const FollowedFile& file)> recording;
  // A stop signal (Ctrl-C) came: the following ends, and the forms are written.
  std::function<bool()> stopRequested;
  // Waits a little for more (a tenth of a second), and the steady clock in seconds.
  std::function<void()> pause;
  std::function<double()> nowS;
  // The run being recorded has its certain answer, or shows no process: --record stops its
  // recorder here, and waits for it.
  std::function<void()> answered;
  // --record: its recorder has ended and failed (it said why itself): what the file holds after
  // where its run would begin is not its run, and nothing is told or written.
  std::function<bool()> recorderFailed;
};

struct FollowResult {
  // A file could not be read, said through the sink, or --record's recorder failed; no form
  // finished.
  bool failed = false;
  bool noProcess = false;  // --record: the process named is not running
  // A run being recorded was still without its certain answer when the following ended: --check
  // takes it for inconclusive.
  bool undecided = false;
  ReportResult report;
};

// Follows settings.files until every input has ended, a stop, or the answer (endAtAnswer,
// record); then reads what they hold by then, ends every run and finishes each output.
FollowResult FollowReport(const FollowSettings& settings, const std::vector<ReportOutput>& outputs,
                          LiveView& view, const FollowHooks& hooks, const MessageSink& say);
