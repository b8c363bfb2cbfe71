#pragma once

#include <array>
#include <string>

#include "report/analysis/comparison.h"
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

// The phrases of a comparison (--compare), for every form that shows its table.

// How a group was chosen: "old.csv", "runs 1-3", "label \"before\"", "runs 4-last with label
// \"after\"".
std::string GroupText(const GroupChoice& choice);

// "1 run", "12 runs".
std::string RunCount(size_t runs);

// One group's figure in a row: "40.9 MiB ±0.12%" (the median and the half width of its 95%
// interval, the wider side), "40.9 MiB" without one, "3 threads"; a trend as the run's verdict,
// or how many runs grow, and the median slope: "grows +6.71 GiB/h", "2 of 3 grow +6.71 GiB/h",
// "flat 0 B/h"; "-" where the group has no run that counts.
std::string GroupFigureText(const ComparisonRow& row, Side side);

// The change: "+12.3% (+41.2 MiB)", "-4.00% (-2 threads)", a trend's "-6.71 GiB/h"; "~" where
// the test finds no difference (p >= 0.05); "" where there is too little to test.
std::string ChangeText(const ComparisonRow& row);

// What a row's test compared, as the JSON and CSV name it: "runs", "blocks", "intervals"; ""
// where no test was made.
const char* BasisName(Basis basis);

// The answer, "too few to tell" with its reason in parentheses where withReason.
std::string AnswerText(const ComparisonRow& row, bool withReason);

// The line under the table, over the metrics judged, naming what decided it: "the candidate is
// worse: VMEM slope +300% (+4.11 GiB/h, against +1.02 GiB/h), level +18.0% (+41.2 MiB); threads
// new growth: slope +720 threads/h, against 0 threads/h", "the candidate is better: VMEM slope
// -96% (+183 MiB/h, against +4.11 GiB/h), level -55.0% (-41.2 MiB)", "the candidate is the same
// as the baseline: it still grows, as the baseline does, at the same rate: VMEM +183 MiB/h,
// against +190 MiB/h", "the candidate is the same as the baseline: no change that counts", "too
// few to tell: VMEM trend (the candidate: only 6 samples after the warm-up)". It never says worse
// of a candidate that --check passes.
std::string ComparisonSummaryText(const Comparison& comparison,
                                  const std::array<bool, kMetricCount>& judged);
