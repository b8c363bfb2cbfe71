/*
 * Builds fixed report data and runs an exporter over it, so that a test can compare the whole text
 * it writes. KnownRuns fills three summaries by hand and then derives each run's samples from its
 * summary, so the two agree on names and sample count. KnownComparison builds its rows separately,
 * sharing only file names and run numbers with those runs. Render drives the exporter through its
 * calls in their required order and returns the text. Expected texts depend on these literals, so
 * changing a figure here can change what a test must expect.
 */
#pragma once

#include <cmath>
#include <limits>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include "report/analysis/summary.h"
#include "report/export/exporter.h"
#include "report/run.h"

namespace testing_support {

// Known runs with hand-made summaries, for the output forms: what a form writes is checked
// against exact text, independently of the analysis.
struct SummarisedRun {
  Run run;
  RunSummary summary;
};

// Marks the metric as present and fills in its main figures. The slope's bounds and the onset are
// not parameters, so they keep their defaults unless the caller sets them afterwards. The evidence
// is stored as given, not made from the numbers, so changing a figure does not change its wording.
inline MetricSummary MetricFigures(int64_t first, int64_t min, int64_t max, int64_t last,
                                   double slopePerHour, double p, Verdict verdict,
                                   std::string evidence) {
  MetricSummary metric;
  metric.present = true;
  metric.first = first;
  metric.min = min;
  metric.max = max;
  metric.last = last;
  metric.slopePerHour = slopePerHour;
  metric.p = p;
  metric.verdict = verdict;
  metric.evidence = std::move(evidence);
  return metric;
}

// 1: a leak in "a.csv", labelled; 2: a run without a comment in "b.csv", without MEM values, too
// short to judge; 3: a flat run whose label holds what the forms must escape.
inline std::vector<SummarisedRun> KnownRuns() {
  constexpr double kMiB = 1024 * 1024;
  const double nan = std::numeric_limits<double>::quiet_NaN();
  std::vector<SummarisedRun> runs(3);

  RunSummary& leak = runs[0].summary;
  leak.file = "a.csv";
  leak.index = 1;
  leak.label = "nightly leak";
  leak.start = "02:03:04 PM";
  leak.samples = 500;
  leak.emptySamples = 0;
  leak.spanS = 499.5;
  leak.metrics[0] = MetricFigures(4399104, 4390912, 5242880, 5111808, 0.2 * kMiB, 0.4213,
                                  Verdict::kFlat, "+0.1 MiB over 6m40s, +0.2 MiB/h, p = 0.42");
  leak.metrics[1] = MetricFigures(1445888, 1445888, 14342144, 14342144, 10.6 * kMiB, 1.234e-12,
                                  Verdict::kGrows, "+12.3 MiB over 6m40s, +10.6 MiB/h, p < 1e-9");
  leak.metrics[1].slopeLowPerHour = 9.5 * kMiB;
  leak.metrics[1].slopeHighPerHour = 11.75 * kMiB;
  // The time left after this onset, 499.5 - 99.8766 = 399.6 s, is the 6m40s named in the evidence.
  leak.metrics[1].onsetS = 99.8766;
  leak.metrics[2] = MetricFigures(1, 1, 2, 2, 0, 0.5, Verdict::kFlat, "0 threads");
  leak.verdict = Verdict::kGrows;
  leak.grows = {Metric::kVmem};
  // Copied from VMEM, the metric that grows, so this must come after metrics[1] is filled.
  leak.evidence = leak.metrics[1].evidence;

  RunSummary& shortRun = runs[1].summary;
  shortRun.file = "b.csv";
  shortRun.index = 2;
  shortRun.start = "11:59:58 PM";
  shortRun.samples = 4;
  shortRun.emptySamples = 4;
  shortRun.spanS = 3;
  // MEM's entry, metrics[0], is left at its defaults here. The NaNs stand for a slope and a p that
  // a run this short does not have.
  shortRun.metrics[1] = MetricFigures(2097152, 2097152, 3145728, 3145728, nan, nan,
                                      Verdict::kInconclusive, "only 3 samples after the warm-up");
  shortRun.metrics[2] = MetricFigures(3, 3, 3, 3, nan, nan, Verdict::kInconclusive,
                                      "only 3 samples after the warm-up");
  shortRun.verdict = Verdict::kInconclusive;
  shortRun.evidence = shortRun.metrics[1].evidence;

  RunSummary& hostile = runs[2].summary;
  hostile.file = "b.csv";
  hostile.index = 3;
  // The label mixes characters special to Markdown, CSV and HTML with UTF-8 letters. The literal
  // is split before the last "e" because a hex escape takes every hex digit that follows: "\xA9e"
  // would be read as one escape.
  hostile.label =
      "a|b, \"c\" <d> *e* [f](g) caf\xC3\xA9 cr\xC3\xA8me br\xC3\xBBl\xC3\xA9"
      "e";
  hostile.start = "12:00:05 AM";
  hostile.samples = 20;
  hostile.spanS = 19;
  hostile.metrics[0] = MetricFigures(1000, 900, 1100, 1000, -36, 0.9, Verdict::kFlat, "flat");
  hostile.metrics[1] = MetricFigures(1000, 900, 1100, 1000, 0, 0.9, Verdict::kFlat, "flat");
  hostile.metrics[2] = MetricFigures(4, 4, 4, 4, 0, 1, Verdict::kFlat, "flat");
  hostile.verdict = Verdict::kFlat;
  hostile.evidence = "flat";

  // Needs all three summaries complete. Samples get a VMEM value only, and follow first and last
  // but not min and max: run 3 has 1000 throughout, though its summary says 900 to 1100.
  for (SummarisedRun& r : runs) {
    r.run.file = r.summary.file;
    r.run.index = r.summary.index;
    r.run.label = r.summary.label;
    r.run.start = r.summary.start;
    for (int i = 0; i < r.summary.samples; ++i) {
      Sample sample;
      // Spreads the samples evenly from 0 to spanS; a single sample would sit at 0 instead of
      // dividing by zero.
      sample.elapsedS = r.summary.samples > 1 ? r.summary.spanS * i / (r.summary.samples - 1) : 0;
      // Multiplying before dividing makes the final sample exactly last. Run 2 goes from 2097152
      // to 3145728 in three steps: its second sample is 2097152 + 1048576 * 1 / 3, cut to 2446677.
      sample.values[1] = r.summary[Metric::kVmem].first +
                         (r.summary[Metric::kVmem].last - r.summary[Metric::kVmem].first) * i /
                             (r.summary.samples > 1 ? r.summary.samples - 1 : 1);
      r.run.samples.push_back(sample);
    }
  }
  return runs;
}

// A comparison of run 1 (baseline, "a.csv") with run 3 (candidate, "b.csv") with hand-made rows:
// VMEM's level worse by 12%, its peak the same, its trend fixed; threads too few to tell.
inline Comparison KnownComparison() {
  constexpr double kMiB = 1024 * 1024;
  Comparison comparison;
  comparison.choices[Side::kBaseline].file = "a.csv";
  comparison.choices[Side::kCandidate].file = "b.csv";
  // These are the index values set in KnownRuns. The figures below are not taken from those runs:
  // run 1 stays under 14 MiB, while the baseline level is 100 MiB.
  comparison.runs[Side::kBaseline] = {1};
  comparison.runs[Side::kCandidate] = {3};
  const auto Group = [](double center, double low, double high) {
    GroupFigures group;
    group.runs = 1;
    group.center = center;
    group.low = low;
    group.high = high;
    return group;
  };
  ComparisonRow level;
  level.metric = Metric::kVmem;
  level.figure = Figure::kLevel;
  level.groups[Side::kBaseline] = Group(100 * kMiB, 99.5 * kMiB, 100.25 * kMiB);
  level.groups[Side::kCandidate] = Group(112 * kMiB, 111 * kMiB, 112.5 * kMiB);
  level.change = 12 * kMiB;
  level.relative = 0.12;
  // Differs from change, which is the plain difference of the centers, 112 - 100 = 12 MiB.
  level.shift = 11.75 * kMiB;
  level.shiftLow = 11.5 * kMiB;
  level.shiftHigh = 12.5 * kMiB;
  level.leastChange = 5 * kMiB;
  level.p = 1.234e-11;
  level.basis = Basis::kBlocks;
  level.answer = Answer::kWorse;
  // The copy keeps level's metric and basis; the other fields set above are replaced below.
  ComparisonRow peak = level;
  peak.figure = Figure::kPeak;
  // NaN bounds: a peak has a center here but no range.
  peak.groups[Side::kBaseline] = Group(120 * kMiB, std::nan(""), std::nan(""));
  peak.groups[Side::kCandidate] = Group(121 * kMiB, std::nan(""), std::nan(""));
  peak.change = kMiB;
  peak.relative = 1.0 / 120;
  peak.shift = 0.5 * kMiB;
  peak.shiftLow = -kMiB;
  peak.shiftHigh = 3 * kMiB;
  peak.leastChange = 6 * kMiB;
  peak.p = 0.4123;
  peak.answer = Answer::kSame;
  ComparisonRow trend;
  trend.metric = Metric::kVmem;
  trend.figure = Figure::kTrend;
  trend.groups[Side::kBaseline] = Group(3600 * kMiB, 3000 * kMiB, 4000 * kMiB);
  // Set after Group, whose result replaces the whole entry, verdict counts included.
  trend.groups[Side::kBaseline].verdicts[static_cast<size_t>(Verdict::kGrows)] = 1;
  trend.groups[Side::kCandidate] = Group(0, -100 * kMiB, 100 * kMiB);
  trend.groups[Side::kCandidate].verdicts[static_cast<size_t>(Verdict::kFlat)] = 1;
  trend.change = -3600 * kMiB;
  trend.relative = -1;
  trend.p = 2.5e-5;
  trend.basis = Basis::kIntervals;
  trend.answer = Answer::kFixed;
  ComparisonRow threads;
  threads.metric = Metric::kThreads;
  threads.figure = Figure::kLevel;
  threads.groups[Side::kBaseline] = Group(4, 4, 4);
  // With no candidate runs there is nothing to compare, so answer keeps its default and reason
  // says why.
  threads.groups[Side::kCandidate].runs = 0;
  threads.reason = "the candidate: only 6 samples after the warm-up";
  comparison.rows = {level, peak, trend, threads};
  return comparison;
}

// What exporter writes for runs, of totalRuns in the files.
inline std::string Render(Exporter& exporter, const std::vector<SummarisedRun>& runs, int totalRuns,
                          const Comparison* comparison = nullptr) {
  std::ostringstream out;
  if (comparison != nullptr) {
    // Comes before Begin, so that the exporter already has the comparison when it first gets the
    // stream.
    exporter.Compare(*comparison);
  }
  exporter.Begin(out);
  for (const SummarisedRun& r : runs) {
    exporter.AddRun(r.run, r.summary);
  }
  ReportContext context;
  // Passed separately from runs.size(), so a test can render a selection of the runs in the files.
  context.totalRuns = totalRuns;
  exporter.Finish(context, out);
  return out.str();
}

}  // namespace testing_support
