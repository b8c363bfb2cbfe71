#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <limits>
#include <string>
#include <vector>

#include "report/analysis/statistics.h"
#include "report/run.h"

// What a run did, in figures, and whether it grows: the analysis between the reader and the
// output forms. It knows nothing of either.

// Ordered from best to worst; a run's verdict is the worst over the metrics judged.
enum class Verdict { kFlat, kGrewThenFlat, kInconclusive, kGrows };

// The least memory growth that counts by default: the larger of these bytes and this fraction
// of the median.
constexpr double kDefaultMinGrowthBytes = 1024.0 * 1024.0;
constexpr double kDefaultMinGrowthFraction = 0.05;
// The least growth of the thread count that counts, whatever the options say.
constexpr double kMinThreadGrowth = 2;
// Below these there is too little after the warm-up to tell a trend from noise: a metric is
// judged with at least this many samples over at least this span.
constexpr size_t kMinJudgedSamples = 10;
constexpr double kMinJudgedSpanS = 10;

// The verdict's thresholds, from --warmup, --min-growth and --metric.
struct AnalysisOptions {
  // The warm-up left out of the verdict: warmupFraction of the run's span, or, when
  // warmupSeconds >= 0, that many seconds.
  double warmupFraction = 0.20;
  double warmupSeconds = -1;
  // The least memory growth that counts: by default max(1 MiB, 5% of the median after the
  // warm-up). minGrowthBytes >= 0 replaces the whole rule by that many bytes, and wins over
  // minGrowthFraction; minGrowthFraction >= 0 replaces the 5% (the 1 MiB floor then no longer
  // applies). Threads need +2 whatever these say.
  double minGrowthBytes = -1;
  double minGrowthFraction = -1;
  // The metrics whose verdicts make the run's verdict, and so --check's exit code: by default all
  // three, so that a run grows when its working set or its private bytes grow (a runtime that
  // commits its heap up front keeps its private bytes flat while a leak fills it).
  std::array<bool, kMetricCount> judged = {true, true, true};
};

// A window's blocks (BlockMedians) as its summary keeps them: each block's time, median and
// peak. They are held in place, not in vectors, because the summaries are made on one thread and
// freed on another, where memory that changes threads costs more than copying 90 values.
struct WindowBlocks {
  size_t count = 0;  // at most kMaxBlocks
  std::array<double, kMaxBlocks> x{};
  std::array<double, kMaxBlocks> y{};
  std::array<double, kMaxBlocks> high{};
};

// The figures and the verdict of one metric of one run. A metric without any value in the run
// has present false, and none of the other fields means anything.
//
// The verdict, from the metric's values after the warm-up (the window):
// - inconclusive: no values at all, or fewer than 10 of them, or less than 10 s between the
//   first and the last of them;
// - flat at once when the values stay within the least growth that counts (AnalysisOptions; 2
//   for threads);
// - otherwise two series are judged, each cut into at most 30 blocks (BlockMedians): the
//   middle, the blocks' medians, and the floor, their least values, which a leak under memory
//   that comes and goes lifts as cleanly as a steady one. A series "grows" from a time on when
//   from there to the end the one-sided Mann–Kendall p of an upward trend is under 0.005 (half of
//   1% for each series) and the Theil–Sen slope times the time since then reaches the least
//   growth;
// - each series' blocks are fitted with straight pieces that may jump (FitSegments). A piece or
//   a jump "rises" or "falls" by the least growth or more;
// - grows: the last piece grows, and so the run rises at its end; the onset is where the pieces
//   that rise into it begin, and the series grows from the onset, its values since then above
//   those before it (one-sided Mann–Whitney p under 0.005), or else from the window's start;
// - grew then flat: the run does not rise at its end, but rose before: the rises before the
//   last pieces that do not, back to where they began (through level stretches between rises,
//   never across a fall). It is growth that stopped when the flat end lasts longer than the
//   growth did, or when the growth slowed without a fall: the second half of the time since its
//   onset added less than a third of the first half's rise (a cache filling towards its size;
//   a collector's fall in the flat end leaves it open whether the growth went on). Otherwise the
//   growth counts if the series grows from its onset (as above), and is grew then flat if not;
// - grows also when no piece rises by the least growth but the whole window grows (a rise
//   spread over many pieces);
// - a step in the last or first kMinSegmentPoints blocks, too few for a piece of the fit, is
//   found sample by sample: from some sample on the values stay within the least growth, each
//   above every value before it by the least growth. At the end it is grew then flat when what
//   follows it lasts longer than the step took, inconclusive when not (too near the end to tell
//   a step from a spike); at the start, with the rest of the window level, grew then flat. A
//   verdict of grows stays;
// - flat otherwise;
// - the metric grows if either series grows; otherwise it has the middle's verdict, the floor
//   being there only for growth that memory coming and going hides from the middle.
struct MetricSummary {
  bool present = false;
  int64_t first = 0;  // the first, least, greatest and last value present
  int64_t min = 0;
  int64_t max = 0;
  int64_t last = 0;
  double maxAtS = 0;  // when the peak was first reached, seconds since the run's start

  // Seconds since the run's start to where the judged growth begins: the onset of grows, or of
  // the growth that stopped for grew then flat; NaN for flat and inconclusive.
  double onsetS = std::numeric_limits<double>::quiet_NaN();
  // The Theil–Sen slope since the onset (since the window's start when there is none), of the
  // series that gave the verdict, in units (bytes or threads) per hour, and its one-sided
  // Mann–Kendall p-value of an upward trend to three significant digits (so that it is the same
  // on every platform); NaN when not computed (an inconclusive verdict).
  double slopePerHour = std::numeric_limits<double>::quiet_NaN();
  double p = std::numeric_limits<double>::quiet_NaN();
  // Sen's 95% interval of that slope, per hour (TheilSenInterval); NaN with the slope.
  double slopeLowPerHour = std::numeric_limits<double>::quiet_NaN();
  double slopeHighPerHour = std::numeric_limits<double>::quiet_NaN();
  // The trend line for drawing: value = trendIntercept + slopePerHour / 3600 * elapsedS, over
  // [onsetS, span] (over [warmupEndS, span] without an onset); NaN with the slope.
  double trendIntercept = std::numeric_limits<double>::quiet_NaN();
  double warmupEndS = 0;  // the warm-up left out: [0, warmupEndS), the same for every metric
  bool byFloor = false;   // the floor, not the middle, gave the verdict and the figures
  // What a comparison takes of the run, which keeps no samples: the window's blocks as the
  // verdict cut them, and the median of all the window's values. None and NaN where the verdict
  // is inconclusive.
  WindowBlocks blocks;
  double level = std::numeric_limits<double>::quiet_NaN();

  Verdict verdict = Verdict::kInconclusive;
  // How strong the case of grows or grew then flat is: what grew over the least growth that
  // counts (2.5 for +2.5 MiB where 1 MiB counts); 0 for flat and inconclusive.
  double strength = 0;
  // One short phrase that backs the verdict with the figures of the test that decided it, in
  // bytes or threads, times since the run's start:
  // grows: "+18.9 MiB since 1m40s, +3.60 GiB/h (2.90 to 4.40), p < 1e-9" (slope times the time
  //   since the onset, the slope with its interval, p), "floor +22.6 MiB since 24s, ..." when the
  //   floor decided;
  // grew then flat: "+24.0 MiB from 58s to 1m01s, then flat for 58s", or "+240 MiB since 31s,
  //   slowing: +208 MiB, then +39.7 MiB", or "... then flat for 20s; since 24s p = 0.02" when a
  //   short flat end follows growth that is not steady;
  // inconclusive (a step at the end): "+100 MiB at 1m59s, too near the end to tell";
  // flat: "within 900 KiB since 24s (least growth 1.00 MiB)", "+0.1 MiB since 24s, p = 0.41",
  //   "+2.00 MiB since 24s (least growth 10.0 MiB), p = 0.003", or "+24.0 MiB since 1m40s, no
  //   higher than before it (Mann-Whitney p = 0.31)";
  // inconclusive: "no values", "no samples after the warm-up", "only 6 samples after the
  //   warm-up", "only 8s after the warm-up".
  std::string evidence;
  // Where the run was followed as it was recorded (early_answer.h): seconds since the run's
  // start when its answer became certain; NaN when it came only at the end.
  double decidedS = std::numeric_limits<double>::quiet_NaN();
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
  // evidence of the judged metric that gave the verdict with the strongest case (strength; of
  // cases within a quarter of each other, the first in the order mem, vmem, threads), after its
  // name:
  // "vmem: +12.3 MiB since 50s, +177 MiB/h (170 to 181), p < 1e-9". Inconclusive, with "no
  // metric judged", when no metric is judged.
  Verdict verdict = Verdict::kInconclusive;
  std::vector<Metric> grows;
  std::string evidence;
  // Where the run was followed as it was recorded: when the run's answer became certain (NaN:
  // only at its end), and the span that its recorder planned (NaN where unknown).
  bool followed = false;
  bool deciding = false;  // still recorded, its answer not yet certain: the forms say "deciding"
  double decidedS = std::numeric_limits<double>::quiet_NaN();
  double plannedS = std::numeric_limits<double>::quiet_NaN();

  const MetricSummary& operator[](Metric metric) const {
    return metrics[static_cast<size_t>(metric)];
  }
};

// Figures and verdicts of one run.
RunSummary Summarise(const Run& run, const AnalysisOptions& options);

// The run's verdict, growing metrics and evidence from its metrics' verdicts, as Summarise
// sets them: for a summary whose metrics' verdicts were changed afterwards.
void JudgeRun(RunSummary& summary, const AnalysisOptions& options);

// The least growth that counts for a metric whose values have this median (the comparison's
// least change, of the baseline's figure): bytes for memory, as AnalysisOptions says, and
// kMinThreadGrowth threads. Not rounded.
double LeastGrowth(Metric metric, double median, const AnalysisOptions& options);

// "grows", "grew then flat", "inconclusive", "flat": the words of the table and of the JSON.
const char* VerdictName(Verdict verdict);
