#pragma once

#include <array>
#include <string>

#include "report/analysis/summary.h"

// The phrases that the forms share.

// The run's label as the forms show it: its comment, or, for a run without one, its number and
// start time ("run 3 at 02:03:04 PM").
std::string DisplayLabel(const RunSummary& summary);

// A metric's slope, as the rate of units.h: "+10.6 MiB/h", "-512 B/h"; "-" where it has none.
std::string TrendText(Metric metric, const MetricSummary& figures);

// "500", or "500 (3 empty)" when samples had empty fields.
std::string SamplesText(const RunSummary& summary);

// Runs counted by verdict, indexed by Verdict.
class VerdictTally {
 public:
  void Add(Verdict verdict) { ++counts[static_cast<size_t>(verdict)]; }
  int Runs() const;
  // "3 runs of 5: 1 grows, 2 flat", worst first; "of 5" only when totalRuns is more.
  std::string Text(int totalRuns) const;

 private:
  std::array<int, 4> counts{};
};
