#include "report/analysis/early_answer.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <utility>

#include "report/analysis/statistics.h"
#include "report/units.h"

namespace {

constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();

// Each series, the middle and the floor, at half of 1%, as the verdict at the end tests them.
constexpr double kGrowsAlpha = 0.005;
// A run that will grow by twice the least growth is called flat early at most this often: the
// bound of the medians and that of the least values must both fall short of the least growth.
constexpr double kFlatAlpha = 0.05;
// The mixtures' precision: the boundary is tightest where S's variance is near it, as it is
// after 7 to 9 blocks, where a clear trend shows first.
constexpr double kRho = 30;
// A block holds at least this many samples, and spans at least this long: neighbouring samples
// move together, and a block's median damps that.
constexpr size_t kLeastBlockSamples = 2;
constexpr double kLeastBlockS = 2;
// What the verdict needs after the warm-up, as Summarise (summary.cpp).
constexpr size_t kMinSamples = 10;
constexpr double kMinSpanS = 10;

double NormalTail(double z) { return 0.5 * std::erfc(z / std::sqrt(2.0)); }

// log of the one-sided normal mixture at s.
double LogMixture(double s, double variance, double rho) {
  const double a = variance + rho;
  const double upper = 1 - NormalTail(s / std::sqrt(a));
  return std::log(2.0) + 0.5 * std::log(rho / a) + s * s / (2 * a) + std::log(upper);
}

// A pseudo-random sign for a tie between values i and j, the same on every platform.
double TieSign(uint64_t i, uint64_t j) {
  uint64_t h = (i * 0x9E3779B97F4A7C15ull) ^ (j + 0x632BE59BD9B4E019ull);
  h ^= h >> 31;
  h *= 0xBF58476D1CE4E5B9ull;
  h ^= h >> 29;
  return (h & 1) != 0 ? 1.0 : -1.0;
}

// Growth is certain only once it has lasted as long as the time left: a flat end from now on
// could not outlast it, which would make it grew then flat at the end.
constexpr double kLasted = 1;
// Growth goes on when the last third of its time added at least half of a third of its rise.
constexpr double kGoesOn = 0.8;

// The level of blocks (x, y) near t: the median of the three nearest, which one block's noise
// cannot move.
double LevelNear(const std::vector<double>& x, const std::vector<double>& y, double t) {
  std::vector<size_t> order(x.size());
  for (size_t i = 0; i < order.size(); ++i) {
    order[i] = i;
  }
  const size_t count = std::min<size_t>(3, order.size());
  std::partial_sort(order.begin(), order.begin() + static_cast<std::ptrdiff_t>(count), order.end(),
                    [&](size_t a, size_t b) {
                      const double da = std::fabs(x[a] - t);
                      const double db = std::fabs(x[b] - t);
                      return da < db || (da == db && a < b);
                    });
  std::vector<double> values;
  for (size_t i = 0; i < count; ++i) {
    values.push_back(y[order[i]]);
  }
  return Median(values);
}

// Whether growth from onsetS to nowS goes on at its end: the last third of the time added at
// least kGoesOn of a third of the whole rise, so that growth that is levelling off (a warm-up,
// a cache filling towards its size) waits for the end.
bool GoesOn(const std::vector<double>& x, const std::vector<double>& y, double onsetS,
            double nowS) {
  const double rise = LevelNear(x, y, nowS) - LevelNear(x, y, onsetS);
  const double last = LevelNear(x, y, nowS) - LevelNear(x, y, nowS - (nowS - onsetS) / 3);
  return rise > 0 && last >= kGoesOn * rise / 3;
}
}  // namespace

double EarlyWarmupS(const AnalysisOptions& options, double plannedSpanS) {
  if (options.warmupSeconds >= 0) {
    return options.warmupSeconds;
  }
  if (std::isfinite(plannedSpanS)) {
    return options.warmupFraction * plannedSpanS;
  }
  return kUnplannedWarmupS;
}

double SequentialBoundary(double variance, double alpha, double rho) {
  const double target = std::log(1 / alpha);
  double low = 0;
  double high = std::sqrt(variance + rho) * 4 + 1;
  while (LogMixture(high, variance, rho) < target) {
    high *= 2;
  }
  for (int i = 0; i < 100; ++i) {
    const double middle = (low + high) / 2;
    (LogMixture(middle, variance, rho) < target ? low : high) = middle;
  }
  return high;
}

void SequentialTrend::Add(double value) {
  const size_t k = values.size();
  for (size_t i = 0; i < k; ++i) {
    const double before = values[i];
    s += value > before ? 1.0 : value < before ? -1.0 : TieSign(k, i);
  }
  values.push_back(value);
  const double n = static_cast<double>(values.size());
  variance += (n * n - 1) / 3;
}

void SlopeUpperSequence::Look(const std::vector<double>& x, const std::vector<double>& y,
                              double alpha, double rho) {
  std::vector<double> slopes;
  const size_t n = x.size();
  slopes.reserve(n * (n - 1) / 2);
  for (size_t j = 1; j < n; ++j) {
    for (size_t i = 0; i < j; ++i) {
      if (x[j] > x[i]) {
        slopes.push_back((y[j] - y[i]) / (x[j] - x[i]));
      }
    }
  }
  const auto k = static_cast<double>(n);
  const double variance = k * (k - 1) * (2 * k + 5) / 18;
  const double bound = SequentialBoundary(variance, alpha, rho);
  const double rank = std::ceil((static_cast<double>(slopes.size()) + bound) / 2);
  if (slopes.empty() || rank > static_cast<double>(slopes.size())) {
    return;
  }
  const auto at = slopes.begin() + static_cast<std::ptrdiff_t>(rank) - 1;
  std::nth_element(slopes.begin(), at, slopes.end());
  upper = std::min(upper, *at);
}

EarlyJudge::EarlyJudge(const AnalysisOptions& analysis, double planned)
    : options(analysis), plannedSpanS(planned), warmupS(EarlyWarmupS(analysis, planned)) {}

bool EarlyJudge::Update(const Run& run, size_t settled) {
  const EarlyState before = state;
  settled = std::min(settled, run.samples.size());
  for (; taken < settled; ++taken) {
    const Sample& sample = run.samples[taken];
    if (taken == 0) {
      startS = sample.elapsedS;
    }
    if (!inWindow) {
      if (sample.elapsedS - startS < warmupS) {
        continue;
      }
      inWindow = true;
      blockStart = taken;
    }
    if (blockSamples == 0 && taken > 0) {
      const double intervalS = (sample.elapsedS - startS) / static_cast<double>(taken);
      blockSamples =
          std::max(kLeastBlockSamples,
                   intervalS > 0 ? static_cast<size_t>(std::ceil(kLeastBlockS / intervalS))
                                 : kLeastBlockSamples);
    }
    for (Metric metric : kMetrics) {
      if (const std::optional<int64_t> value = sample[metric]) {
        states[static_cast<size_t>(metric)].window.push_back(static_cast<double>(*value));
      }
    }
    if (blockSamples > 0 && taken + 1 - blockStart >= blockSamples) {
      CloseBlock(run, taken + 1);
      blockStart = taken + 1;
    }
  }
  return before == EarlyState::kDeciding && state != EarlyState::kDeciding;
}

void EarlyJudge::CloseBlock(const Run& run, size_t end) {
  if (state != EarlyState::kDeciding || looks >= kMostLooks) {
    return;
  }
  ++looks;
  for (Metric metric : kMetrics) {
    std::vector<double> times;
    std::vector<double> values;
    for (size_t i = blockStart; i < end; ++i) {
      if (const std::optional<int64_t> value = run.samples[i][metric]) {
        times.push_back(run.samples[i].elapsedS);
        values.push_back(static_cast<double>(*value));
      }
    }
    if (values.empty()) {
      continue;
    }
    MetricState& metricState = states[static_cast<size_t>(metric)];
    const double x = Median(times);
    const double middle = Median(values);
    const double low = *std::min_element(values.begin(), values.end());
    for (auto [series, value] : {std::pair<Series*, double>{&metricState.middle, middle},
                                 std::pair<Series*, double>{&metricState.floor, low}}) {
      series->x.push_back(x);
      series->y.push_back(value);
      series->trend.Add(value);
      series->crossed =
          series->crossed ||
          series->trend.S() >= SequentialBoundary(series->trend.Variance(), kGrowsAlpha, kRho);
      if (std::isfinite(plannedSpanS)) {
        series->upper.Look(series->x, series->y, kFlatAlpha, kRho);
      }
    }
  }
  Look(run, end);
}

bool EarlyJudge::Lasted(double onsetS, double nowS) const {
  return std::isfinite(plannedSpanS) &&
         nowS - onsetS >= kLasted * (std::max(plannedSpanS, nowS) - nowS);
}

void EarlyJudge::Look(const Run& run, size_t end) {
  const double nowS = run.samples[end - 1].elapsedS - startS;
  std::optional<RunSummary> soFar;
  const auto SoFar = [&]() -> const RunSummary& {
    if (!soFar) {
      Run part;
      part.file = run.file;
      part.index = run.index;
      part.label = run.label;
      part.start = run.start;
      part.samples.assign(run.samples.begin(),
                          run.samples.begin() + static_cast<std::ptrdiff_t>(end));
      AnalysisOptions early = options;
      early.warmupSeconds = warmupS;
      soFar = Summarise(part, early);
    }
    return *soFar;
  };
  for (Metric metric : kMetrics) {
    EarlyMetric& answer = metrics[static_cast<size_t>(metric)];
    const MetricState& metricState = states[static_cast<size_t>(metric)];
    if (answer.state != EarlyState::kDeciding || metricState.middle.x.empty()) {
      continue;
    }
    if ((metricState.middle.crossed || metricState.floor.crossed) &&
        SoFar()[metric].verdict == Verdict::kGrows &&
        GoesOn(SoFar()[metric].byFloor ? metricState.floor.x : metricState.middle.x,
               SoFar()[metric].byFloor ? metricState.floor.y : metricState.middle.y,
               startS + SoFar()[metric].onsetS, startS + nowS) &&
        Lasted(SoFar()[metric].onsetS, nowS)) {
      answer.state = EarlyState::kGrows;
      answer.decidedS = nowS;
      answer.decided = SoFar()[metric];
      continue;
    }
    if (!std::isfinite(plannedSpanS) || metricState.window.size() < kMinSamples) {
      continue;
    }
    const double windowStartS = metricState.middle.x.front() - startS;
    if (nowS - windowStartS < kMinSpanS) {
      continue;
    }
    const double least = LeastGrowth(metric, metricState.window, options);
    const double horizonS = std::max(plannedSpanS, nowS) - windowStartS;
    const double most =
        std::max(metricState.middle.upper.Upper(), metricState.floor.upper.Upper()) * horizonS;
    if (most < least && SoFar()[metric].verdict != Verdict::kGrows) {
      answer.state = EarlyState::kFlat;
      answer.decidedS = nowS;
      answer.decided = SoFar()[metric];
      answer.decided.verdict = Verdict::kFlat;
      answer.decided.evidence = "at most " + FormatChange(metric, std::max(most, 0.0)) +
                                " by the planned end (least growth " + FormatValue(metric, least) +
                                ")";
    }
  }
  bool allFlat = true;
  bool judgedAny = false;
  for (Metric metric : kMetrics) {
    if (!options.judged[static_cast<size_t>(metric)]) {
      continue;
    }
    judgedAny = true;
    const EarlyMetric& answer = metrics[static_cast<size_t>(metric)];
    if (answer.state == EarlyState::kGrows) {
      state = EarlyState::kGrows;
      decidedS = nowS;
      return;
    }
    allFlat = allFlat && answer.state == EarlyState::kFlat;
  }
  if (judgedAny && allFlat) {
    state = EarlyState::kFlat;
    decidedS = nowS;
  }
}

RunSummary EarlyJudge::Summary(const Run& run) const {
  RunSummary summary = Summarise(run, options);
  for (Metric metric : kMetrics) {
    const EarlyMetric& answer = metrics[static_cast<size_t>(metric)];
    MetricSummary& figures = summary.metrics[static_cast<size_t>(metric)];
    if (answer.state == EarlyState::kDeciding) {
      continue;
    }
    const MetricSummary& decided = answer.decided;
    figures.verdict = decided.verdict;
    figures.evidence = decided.evidence;
    figures.onsetS = decided.onsetS;
    figures.slopePerHour = decided.slopePerHour;
    figures.slopeLowPerHour = decided.slopeLowPerHour;
    figures.slopeHighPerHour = decided.slopeHighPerHour;
    figures.p = decided.p;
    figures.trendIntercept = decided.trendIntercept;
    figures.byFloor = decided.byFloor;
    figures.warmupEndS = decided.warmupEndS;
    figures.decidedS = answer.decidedS;
  }
  JudgeRun(summary, options);
  summary.followed = true;
  summary.decidedS = state == EarlyState::kDeciding ? kNaN : decidedS;
  summary.plannedS = plannedSpanS;
  return summary;
}
