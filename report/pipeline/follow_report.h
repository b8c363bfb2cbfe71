#pragma once

#include <cstdint>
#include <functional>
#include <limits>
#include <string>
#include <vector>

#include "report/analysis/summary.h"
#include "report/export/exporter.h"
#include "report/export/live_view.h"
#include "report/pipeline/make_report.h"
#include "report/read/followed_file.h"
#include "report/text_encoding.h"

// The flow of perfwatch-report --follow and --record: the files read as they grow, each run
// judged after every block while it is recorded (EarlyJudge, analysis/), shown live (LiveView,
// export/), and every run handed to the forms once it has ended or the following ends. It runs
// on this one thread: a followed log grows by a line a pause.

struct FollowSettings {
  std::vector<FileName> files;
  std::vector<int64_t> from;  // the byte of each file where reading starts; 0 where not given
  AnalysisOptions analysis;
  // The span that the recorder plans, seconds from the first sample to the last; NaN unknown.
  double plannedSpanS = std::numeric_limits<double>::quiet_NaN();
  double intervalS = std::numeric_limits<double>::quiet_NaN();  // its pause, for the progress
  int plannedSamples = 0;
  // --follow --check: end at the first certain answer of a run being recorded, or once the last
  // run has ended with nothing recording.
  bool endAtAnswer = false;
  // --record: the one run that its recorder appends; said to be no process of this name when
  // its first samples have no values.
  bool oneRun = false;
  std::string processName;
  std::string madeAt;
};

// What the flow asks of the program.
struct FollowHooks {
  // Whether file number order is being recorded now.
  std::function<bool(size_t order, const FollowedFile& file)> recording;
  // A stop signal (Ctrl-C) came: the following ends, and the forms are written.
  std::function<bool()> stopRequested;
  // Waits a little for more (100 ms), and the steady clock in seconds.
  std::function<void()> pause;
  std::function<double()> nowS;
  // The run being recorded has its certain answer, or shows no process: --record stops its
  // recorder here.
  std::function<void()> answered;
};

struct FollowResult {
  bool failed = false;     // a file could not be read, said through the sink
  bool noProcess = false;  // --record: the process named is not running
  bool answered = false;   // the followed run has an answer
  Verdict answer = Verdict::kInconclusive;
  ReportResult report;
};

// Follows settings.files until the input ends, a stop, or (endAtAnswer, oneRun) the answer;
// then hands what was read to every output, finishing each.
FollowResult FollowReport(const FollowSettings& settings, const std::vector<ReportOutput>& outputs,
                          LiveView& view, const FollowHooks& hooks, const MessageSink& say);
