#pragma once

#include <ostream>
#include <string>
#include <vector>

#include "report/analysis/comparison.h"
#include "report/analysis/summary.h"
#include "report/run.h"

// What every output form is told besides the runs.
struct ReportContext {
  std::vector<std::string> files;  // the files read, in order, as valid UTF-8
  int totalRuns = 0;               // every run in the files, selected or not
  int growingRuns = 0;             // of those, the runs whose verdict is "grows"
  std::string madeAt;              // when the report was made, local time, "2026-12-22 14:03:04"
  AnalysisOptions options;
};

// One output form (table, JSON, Markdown, CSV, HTML). Begin comes first, with the stream that
// the form goes to; the selected runs then arrive in file order, as the reader streams them,
// each with its summary; Finish, with the same stream, writes the rest of the form. A form
// keeps what it needs of a run: a form that can write a run as it comes does so in AddRun, so
// that memory grows neither with the samples nor with the runs of the file.
//
// With --compare, Compare comes before Begin, with the comparison that the report makes: each
// run is in its group there before AddRun sees it, and the rows are there by Finish. A form that
// shows no comparison leaves it alone.
class Exporter {
 public:
  virtual ~Exporter() = default;
  virtual void Compare(const Comparison& comparison) { static_cast<void>(comparison); }
  virtual void Begin(std::ostream& out) { static_cast<void>(out); }
  virtual void AddRun(const Run& run, const RunSummary& summary) = 0;
  virtual void Finish(const ReportContext& context, std::ostream& out) = 0;
};

// One form being made, and where it goes.
struct ReportOutput {
  Exporter* exporter;
  std::ostream* out;
};
