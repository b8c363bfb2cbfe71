#pragma once

#include <cstddef>
#include <deque>
#include <optional>
#include <ostream>
#include <string>
#include <vector>

#include "report/analysis/summary.h"
#include "report/run.h"

// What perfwatch-report --follow and --record show while they follow: on a terminal the runs'
// table, drawn in place again as the run being recorded grows, as wide as the table is drawn
// (table_export.cpp) and no taller than the terminal; elsewhere one line for each answer as it
// becomes certain.
class LiveView {
 public:
  // out: standard output; terminal: whether it is one, of width columns (0: no limit) and
  // height lines (0: unknown).
  LiveView(std::ostream& out, bool terminal, bool unicode, size_t width, size_t height,
           std::vector<std::string> files);

  // A run that has ended, with its summary.
  void Finished(const Run& run, const RunSummary& summary);
  // The run being recorded, with its figures so far (deciding, or its answer once certain); none
  // when no run is.
  void Current(const Run* run, const RunSummary* soFar);
  // The line under the table: --record's progress, "96 of 480 samples, 1m36s left".
  void Status(std::string line);
  // An answer that became certain: one line where standard output is not a terminal.
  void Answered(const RunSummary& summary, bool early);
  // Draws again on a terminal, at most every minimumGapS seconds of nowS (a steady clock), or
  // at once where force.
  void Draw(double nowS, bool force = false);

 private:
  std::string Frame() const;

  std::ostream& out;
  bool terminal;
  bool unicode;
  size_t width;
  size_t height;
  std::vector<std::string> files;
  // The last runs that ended, thinned to a few hundred samples for their sparklines.
  std::deque<std::pair<Run, RunSummary>> finished;
  std::optional<std::pair<Run, RunSummary>> current;
  std::string status;
  size_t drawnLines = 0;
  double drawnAtS = -1;
  bool changed = true;
};
