#pragma once

#include <array>
#include <cstdint>
#include <limits>
#include <string>
#include <vector>

#include "report/run.h"

// What a run did, in figures, and whether it grows: the analysis between the reader and the
// output forms. It knows nothing of either.

// Ordered from best to worst; a run's verdict is the worst over the metrics judged.
enum class Verdict { kFlat, kGrewThenFlat, kInconclusive, kGrows };

// The least memory growth that counts by default: the larger of these bytes and this fraction
// of the median.
constexpr double kDefaultMinGrowthBytes = 1024.0 * 1024.0;
constexpr double kDefaultMinGrowthFraction = 0.05;

// The verdict's thresholds, from --warmup, --min-growth and --metric.
struct AnalysisOptions {
  // The warm-up left out of the verdict: warmupFraction of the run's span, or, when
  // warmupSeconds >= 0, that many seconds.
  double warmupFraction = 0.20;
  double warmupSeconds = -1;
  // The least memory growth that counts, over the span after the warm-up: by default
  // max(1 MiB, 5% of the median after the warm-up). minGrowthBytes >= 0 replaces the whole rule
  // by that many bytes, and wins over minGrowthFraction; minGrowthFraction >= 0 replaces the 5%
  // (the 1 MiB floor then no longer applies). Threads need +2 whatever these say.
  double minGrowthBytes = -1;
  double minGrowthFraction = -1;
  // The metrics whose verdicts make the run's verdict, and so --check's exit code.
  std::array<bool, kMetricCount> judged = {false, true, true};
};

// The figures and the verdict of one metric of one run. A metric without any value in the run
// has present false, and none of the other fields means anything.
//
// The verdict, from the metric's values after the warm-up:
// - inconclusive: no values at all, or fewer than 10 of them, or less than 10 s between the
//   first and the last of them;
// - otherwise the values are cut into at most 30 blocks (see BlockMedians), and the blocks'
//   medians give the Theil–Sen slope and the one-sided Mann–Kendall p of an upward trend;
// - flat: p >= 0.01, or the median of the last third of the values is not above that of the
//   first third by at least the least growth that counts (AnalysisOptions; 2 for threads);
// - grows: besides, slope x span reaches that least growth too, and the slope over the last half
//   of the blocks is at least a quarter of the whole slope;
// - grew then flat: the rest of the trends: one whose slope fades in the last half (a warm-up
//   longer than expected), or a rise between the thirds without a steady slope (a one-time step).
struct MetricSummary {
  bool present = false;
  int64_t first = 0;  // the first, least, greatest and last value present
  int64_t min = 0;
  int64_t max = 0;
  int64_t last = 0;
  double maxAtS = 0;  // when the peak was first reached, seconds since the run's start

  // Theil–Sen slope of the block medians after the warm-up, in units (bytes or threads) per
  // hour, and the one-sided Mann–Kendall p-value of an upward trend to three significant digits
  // (so that it is the same on every platform); NaN when not computed (an inconclusive verdict).
  double slopePerHour = std::numeric_limits<double>::quiet_NaN();
  double p = std::numeric_limits<double>::quiet_NaN();
  // Sen's 95% interval of that slope, per hour (TheilSenInterval); NaN with the slope.
  double slopeLowPerHour = std::numeric_limits<double>::quiet_NaN();
  double slopeHighPerHour = std::numeric_limits<double>::quiet_NaN();
  // The trend line for drawing: value = trendIntercept + slopePerHour / 3600 * elapsedS, over
  // [warmupEndS, span]; NaN with the slope.
  double trendIntercept = std::numeric_limits<double>::quiet_NaN();
  double warmupEndS = 0;  // the warm-up left out: [0, warmupEndS), the same for every metric

  Verdict verdict = Verdict::kInconclusive;
  // One short phrase that backs the verdict, in bytes or threads:
  // grows: "+12.3 MiB over 4m10s, +177 MiB/h, p < 1e-9" (slope x span, over the span after the
  //   warm-up, the slope);
  // grew then flat: "+50.0 MiB over 4m10s, last half 0 B/h, p < 1e-9" (from the first block's
  //   median to the last's, the slope over the last half of the blocks), or "+50.0 MiB over
  //   4m10s, no steady slope, p = 2e-05" for a step;
  // flat: "+0.1 MiB over 8m20s, p = 0.41", or "+2.00 MiB over 8m20s (under 10.0 MiB), p = 0.003"
  //   when the trend is too small to count;
  // inconclusive: "no values", "no samples after the warm-up", "only 6 samples after the
  //   warm-up", "only 8s after the warm-up".
  std::string evidence;
};

struct RunSummary {
  std::string file;
  int index = 0;
  std::string label;  // as in Run: empty when the run had no comment
  std::string start;
  int samples = 0;
  int emptySamples = 0;  // samples with at least one empty field
  double spanS = 0;      // from the first sample to the last
  std::array<MetricSummary, kMetricCount> metrics;

  // The worst verdict over the judged metrics, the metrics that grow (judged ones only), and the
  // evidence of the first judged metric that gave the verdict, after its name:
  // "vmem: +12.3 MiB over 4m10s, +177 MiB/h, p < 1e-9". Inconclusive, with "no metric judged",
  // when no metric is judged.
  Verdict verdict = Verdict::kInconclusive;
  std::vector<Metric> grows;
  std::string evidence;

  const MetricSummary& operator[](Metric metric) const {
    return metrics[static_cast<size_t>(metric)];
  }
};

// Figures and verdicts of one run.
RunSummary Summarise(const Run& run, const AnalysisOptions& options);

// "grows", "grew then flat", "inconclusive", "flat": the words of the table and of the JSON.
const char* VerdictName(Verdict verdict);
// "mem", "vmem", "threads".
const char* MetricName(Metric metric);
