#pragma once

#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "report/analysis/comparison.h"
#include "report/analysis/run_selection.h"
#include "report/analysis/summary.h"
#include "report/export/exporter.h"
#include "report/text_encoding.h"

// The flow of a report, from the files to the forms, on several threads; its stages are
// described at the top of make_report.cpp.

// With --compare: how the two groups are chosen, and how the forms show that.
struct CompareSettings {
  GroupSelection groups;
  BySide<GroupChoice> choices;
};

struct ReportSettings {
  std::vector<FileName> files;  // the logs, in order; "-" is standard input
  RunSelection selection;
  AnalysisOptions analysis;
  std::string madeAt;  // local time, "2026-12-22 14:03:04"
  // With --compare: the report covers the selected runs of the two groups, and adds the
  // comparison.
  std::optional<CompareSettings> compare;
};

// What the flow has to say on the way, one line at a time, without the program's name: a file
// that cannot be read, lines skipped, runs that no group or both groups choose.
using MessageSink = std::function<void(const std::string& line)>;

// What a report found, for the exit code.
struct ReportResult {
  bool failed = false;  // a file could not be read (said through the sink); nothing is made
  int reported = 0;     // the runs reported
  bool anyGrows = false;
  bool anyInconclusive = false;
  // With --compare, what --check makes of the comparison over the metrics judged.
  std::optional<ComparisonOutcome> comparison;
};

// Reads the files in order, summarises every run, and hands the selected ones to each output.
// Every file is opened once, before any is read, and read as a stream, so that a missing one
// fails before any output is written, and a FIFO or a pipe is read whole.
ReportResult MakeReport(const ReportSettings& settings, const std::vector<ReportOutput>& outputs,
                        const MessageSink& say);
