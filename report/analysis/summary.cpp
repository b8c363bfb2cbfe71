#include "report/analysis/summary.h"

#include <algorithm>
#include <cmath>
#include <cstddef>

#include "report/analysis/statistics.h"
#include "report/units.h"

namespace {

// Below these there is too little after the warm-up to tell a trend from noise.
constexpr size_t kMinSamples = 10;
constexpr double kMinSpanS = 10;

constexpr double kTrendP = 0.01;
constexpr double kMinThreadGrowth = 2;

// The least growth that counts: bytes for memory, a count for threads.
double MinGrowth(Metric metric, const std::vector<double>& values, const AnalysisOptions& options) {
  if (metric == Metric::kThreads) {
    return kMinThreadGrowth;
  }
  if (options.minGrowthBytes >= 0) {
    return options.minGrowthBytes;
  }
  if (options.minGrowthFraction >= 0) {
    return options.minGrowthFraction * Median(values);
  }
  return std::max(kDefaultMinGrowthBytes, kDefaultMinGrowthFraction * Median(values));
}

// The median of the last third of the values less that of the first third.
double ThirdsRise(const std::vector<double>& values) {
  const auto third = static_cast<std::ptrdiff_t>(values.size() / 3);
  return Median(std::vector<double>(values.end() - third, values.end())) -
         Median(std::vector<double>(values.begin(), values.begin() + third));
}

// Figures of one metric over the whole run, and its values after the warm-up as a series.
MetricSummary Describe(const Run& run, Metric metric, double warmupEndS, std::vector<double>& x,
                       std::vector<double>& y) {
  MetricSummary summary;
  summary.warmupEndS = warmupEndS;
  for (const Sample& sample : run.samples) {
    const std::optional<int64_t>& value = sample[metric];
    if (!value) {
      continue;
    }
    if (!summary.present) {
      summary.present = true;
      summary.first = summary.min = summary.max = *value;
      summary.maxAtS = sample.elapsedS;
    }
    summary.min = std::min(summary.min, *value);
    if (*value > summary.max) {
      summary.max = *value;
      summary.maxAtS = sample.elapsedS;
    }
    summary.last = *value;
    if (sample.elapsedS >= warmupEndS) {
      x.push_back(sample.elapsedS);
      y.push_back(static_cast<double>(*value));
    }
  }
  return summary;
}

MetricSummary SummariseMetric(const Run& run, Metric metric, double warmupEndS,
                              const AnalysisOptions& options) {
  std::vector<double> x;
  std::vector<double> y;
  x.reserve(run.samples.size());
  y.reserve(run.samples.size());
  MetricSummary summary = Describe(run, metric, warmupEndS, x, y);
  summary.verdict = Verdict::kInconclusive;
  if (!summary.present) {
    summary.evidence = "no values";
    return summary;
  }
  if (x.size() < kMinSamples) {
    summary.evidence = x.empty()
                           ? "no samples after the warm-up"
                           : "only " + std::to_string(x.size()) +
                                 (x.size() == 1 ? " sample" : " samples") + " after the warm-up";
    return summary;
  }
  const double spanS = x.back() - x.front();
  if (spanS < kMinSpanS) {
    summary.evidence = "only " + FormatSpan(spanS) + " after the warm-up";
    return summary;
  }

  const BlockSeries blocks = BlockMedians(x, y);
  const double slope = TheilSenSlope(blocks.x, blocks.y);
  const double p = RoundP(MannKendallUpward(blocks.y).p);
  summary.slopePerHour = slope * 3600;
  const SlopeInterval interval = TheilSenInterval(blocks.x, blocks.y);
  summary.slopeLowPerHour = interval.low * 3600;
  summary.slopeHighPerHour = interval.high * 3600;
  summary.p = p;
  summary.trendIntercept = TheilSenIntercept(blocks.x, blocks.y, slope);

  const double growth = slope * spanS;
  const std::string over = " over " + FormatSpan(spanS);
  const std::string pText = FormatP(p);
  summary.verdict = Verdict::kFlat;
  summary.evidence = FormatChange(metric, growth) + over + ", " + pText;
  if (p >= kTrendP) {
    return summary;
  }

  // A trend; it counts only when it is big enough, both as a line and between the thirds.
  const double minGrowth = MinGrowth(metric, y, options);
  const double rise = ThirdsRise(y);
  if (rise <= 0 || rise < minGrowth) {
    summary.evidence = FormatChange(metric, growth) + over + " (under " +
                       FormatValue(metric, minGrowth) + "), " + pText;
    return summary;
  }
  // What a chart of the run shows it grew by after the warm-up.
  const std::string grew = FormatChange(metric, blocks.y.back() - blocks.y.front()) + over;
  if (!(growth > 0 && growth >= minGrowth)) {
    // A rise between the thirds without a steady slope: a one-time step, up and then level.
    summary.verdict = Verdict::kGrewThenFlat;
    summary.evidence = grew + ", no steady slope, " + pText;
    return summary;
  }
  const auto half = static_cast<std::ptrdiff_t>(blocks.x.size() / 2);
  const double lateSlope =
      TheilSenSlope(std::vector<double>(blocks.x.begin() + half, blocks.x.end()),
                    std::vector<double>(blocks.y.begin() + half, blocks.y.end()));
  if (lateSlope < slope / 4) {
    summary.verdict = Verdict::kGrewThenFlat;
    summary.evidence = grew + ", last half " + FormatRate(metric, lateSlope * 3600) + ", " + pText;
  } else {
    summary.verdict = Verdict::kGrows;
    summary.evidence = FormatChange(metric, growth) + over + ", " +
                       FormatRate(metric, summary.slopePerHour) + ", " + pText;
  }
  return summary;
}

}  // namespace

RunSummary Summarise(const Run& run, const AnalysisOptions& options) {
  RunSummary summary;
  summary.file = run.file;
  summary.index = run.index;
  summary.label = run.label;
  summary.start = run.start;
  summary.samples = static_cast<int>(run.samples.size());
  for (const Sample& sample : run.samples) {
    const bool empty = std::any_of(sample.values.begin(), sample.values.end(),
                                   [](const std::optional<int64_t>& value) { return !value; });
    summary.emptySamples += empty;
  }
  const double startS = run.samples.empty() ? 0 : run.samples.front().elapsedS;
  summary.spanS = run.samples.empty() ? 0 : run.samples.back().elapsedS - startS;
  const double warmupS =
      options.warmupSeconds >= 0 ? options.warmupSeconds : options.warmupFraction * summary.spanS;

  bool judgedAny = false;
  for (Metric metric : kMetrics) {
    MetricSummary& figures = summary.metrics[static_cast<size_t>(metric)];
    figures = SummariseMetric(run, metric, startS + warmupS, options);
    if (!options.judged[static_cast<size_t>(metric)]) {
      continue;
    }
    if (figures.verdict == Verdict::kGrows) {
      summary.grows.push_back(metric);
    }
    if (!judgedAny || figures.verdict > summary.verdict) {
      summary.verdict = figures.verdict;
      summary.evidence = std::string(MetricName(metric)) + ": " + figures.evidence;
    }
    judgedAny = true;
  }
  if (!judgedAny) {
    summary.evidence = "no metric judged";
  }
  return summary;
}

const char* VerdictName(Verdict verdict) {
  switch (verdict) {
    case Verdict::kFlat:
      return "flat";
    case Verdict::kGrewThenFlat:
      return "grew then flat";
    case Verdict::kInconclusive:
      return "inconclusive";
    case Verdict::kGrows:
      return "grows";
  }
  return "inconclusive";
}

const char* MetricName(Metric metric) {
  switch (metric) {
    case Metric::kMem:
      return "mem";
    case Metric::kVmem:
      return "vmem";
    case Metric::kThreads:
      return "threads";
  }
  return "mem";
}
