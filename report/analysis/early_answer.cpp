#include "report/analysis/early_answer.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <utility>

#include "report/analysis/statistics.h"
#include "report/units.h"

namespace {

constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();
constexpr double kInfinity = std::numeric_limits<double>::infinity();

// Each series, the middle and the floor, at half of 1%, as the verdict at the end tests them.
constexpr double kGrowsAlpha = 0.005;
// A run that will grow by twice the least growth is called flat early at most this often: the
// bound of the medians and that of the least values must both fall short of the least growth.
constexpr double kFlatAlpha = 0.05;
// The mixtures' precision, in units of S's variance. The guards let a growing run be answered
// only well after its boundary is crossed, so it hardly matters: from 10 to 1,000 it changes the
// answers of synthetic leaks of 2 to 5 times the least growth by under 2%.
constexpr double kRho = 30;
// A block holds at least this many samples, and spans at least this long: neighbouring samples
// move together, and a block's median damps that.
constexpr size_t kLeastBlockSamples = 2;
constexpr double kLeastBlockS = 2;
// A run is within its plan up to this share of its planned span: pauses are not shortened, so
// what sampling and writing take makes a run a little longer than planned (the corpus's by 1%).
constexpr double kOverrun = 1.05;
// A future holds a metric at the level of at least this long a stretch, and this many samples,
// at the end of what is known: long enough that one sample's noise does not move it, short
// enough that a steady leak's rise within it does not lower it by much.
constexpr double kHeldStretchS = 4;
constexpr size_t kHeldStretchSamples = 3;
// A future holds at most this many samples, at the run's pace or slower: ten times the recorder's
// longest run, which a planned length that the log does not keep to could pass.
constexpr double kMostFutureSamples = 5000;
// A leak that begins rises by this many times the run's own range and least growth, so that no
// noise of the run hides it.
constexpr double kSteepLeak = 100;
// The shortest stretch of the last blocks that RecentlyRising looks at; shorter ones are the
// time of a leak that the verdict at the end could not find anyway.
constexpr size_t kRecentBlocks = 5;

// log of the one-sided normal mixture at s.
double LogMixture(double s, double variance, double rho) {
  const double a = variance + rho;
  const double upper = 1 - UpperNormalTail(s / std::sqrt(a));
  return std::log(2.0) + 0.5 * std::log(rho / a) + s * s / (2 * a) + std::log(upper);
}

// A pseudo-random key of a value's position, which orders tied values: the finaliser of
// splitmix64 (Steele, Lea and Flood 2014), a bijection, so that no two positions share a key,
// and the same on every platform.
uint64_t TieKey(uint64_t position) {
  uint64_t h = position + 0x9E3779B97F4A7C15ull;
  h = (h ^ (h >> 30)) * 0xBF58476D1CE4E5B9ull;
  h = (h ^ (h >> 27)) * 0x94D049BB133111EBull;
  return h ^ (h >> 31);
}

// The median of three, which one block's noise cannot move.
double MedianOfThree(double a, double b, double c) {
  return std::max(std::min(a, b), std::min(std::max(a, b), c));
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

MixtureBoundary::MixtureBoundary(double level, double precision) : alpha(level), rho(precision) {}

double MixtureBoundary::operator()(size_t count) {
  while (bounds.size() < count) {
    const auto n = static_cast<double>(bounds.size() + 1);
    bounds.push_back(SequentialBoundary(n * (n - 1) * (2 * n + 5) / 18, alpha, rho));
  }
  return count == 0 ? 0 : bounds[count - 1];
}

void SequentialTrend::Add(double value) {
  const size_t k = values.size();
  const uint64_t key = TieKey(k);
  for (size_t i = 0; i < k; ++i) {
    const double before = values[i];
    s += value > before ? 1.0 : value < before ? -1.0 : key > TieKey(i) ? 1.0 : -1.0;
  }
  values.push_back(value);
  const double n = static_cast<double>(values.size());
  variance += (n * n - 1) / 3;
}

void SlopeUpperSequence::Look(const std::vector<double>& x, const std::vector<double>& y,
                              double bound) {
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
  // Kendall's S of y - b x is the count of slopes above b less those below it: b is rejected as
  // too high where S falls to -bound, above the slope of this rank.
  const double rank = std::ceil((static_cast<double>(slopes.size()) + bound) / 2);
  if (slopes.empty() || rank > static_cast<double>(slopes.size())) {
    return;
  }
  const auto at = slopes.begin() + static_cast<std::ptrdiff_t>(rank) - 1;
  std::nth_element(slopes.begin(), at, slopes.end());
  upper = std::min(upper, *at);
}

EarlyJudge::EarlyJudge(const AnalysisOptions& analysis, double planned, const EarlyRules& chosen)
    : options(analysis),
      plannedSpanS(planned),
      rules(chosen),
      warmupS(EarlyWarmupS(analysis, planned)),
      growsBoundary(kGrowsAlpha, kRho),
      flatBoundary(kFlatAlpha, kRho) {}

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
      // The pace of the samples: the median step, which the shorter first step of a recording
      // and a late one do not move.
      std::vector<double> steps;
      for (size_t i = 1; i <= taken; ++i) {
        steps.push_back(run.samples[i].elapsedS - run.samples[i - 1].elapsedS);
      }
      const double intervalS = Median(steps);
      blockSamples =
          std::max(kLeastBlockSamples,
                   intervalS > 0 ? static_cast<size_t>(std::ceil(kLeastBlockS / intervalS - 1e-9))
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
  // Without a planned length nothing is certain before the end, so nothing needs judging; nor
  // once the run has outlived its plan, whose end is then unknown.
  if (state != EarlyState::kDeciding || looks >= kMostLooks || !std::isfinite(plannedSpanS) ||
      run.samples[end - 1].elapsedS - startS > kOverrun * plannedSpanS) {
    return;
  }
  ++looks;
  std::vector<double> times;
  std::vector<double> values;
  for (Metric metric : kMetrics) {
    times.clear();
    values.clear();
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
          series->crossed || series->trend.S() >= growsBoundary(series->trend.Count());
    }
  }
  Look(run, end);
}

double EarlyJudge::FuturePaceS(const Run& run, size_t end, double untilS) const {
  if (end < 2) {
    return 0;
  }
  const double nowS = run.samples[end - 1].elapsedS - startS;
  const double paceS = nowS / static_cast<double>(end - 1);
  return std::max(paceS, (untilS - nowS) / kMostFutureSamples);
}

RunSummary EarlyJudge::Foresee(const Run& run, size_t end, const Future& future) {
  ++summaries;
  Run part;
  part.file = run.file;
  part.index = run.index;
  part.label = run.label;
  part.start = run.start;
  part.samples.assign(run.samples.begin(), run.samples.begin() + static_cast<std::ptrdiff_t>(end));
  const double nowS = part.samples.back().elapsedS;
  const double intervalS = FuturePaceS(run, end, future.untilS);
  if (intervalS > 0 && future.untilS > nowS - startS) {
    size_t first = end - 1;
    while (first > 0 && (end - first < kHeldStretchSamples ||
                         nowS - run.samples[first].elapsedS < kHeldStretchS)) {
      --first;
    }
    std::array<double, kMetricCount> level{};
    std::array<double, kMetricCount> rise{};
    for (Metric metric : kMetrics) {
      const size_t m = static_cast<size_t>(metric);
      std::vector<double> last;
      for (size_t i = first; i < end; ++i) {
        if (const std::optional<int64_t> value = run.samples[i][metric]) {
          last.push_back(static_cast<double>(*value));
        }
      }
      if (last.empty()) {
        continue;
      }
      level[m] = Median(last);
      const std::vector<double>& window = states[m].window;
      if (!std::isnan(future.leakFromS) && !window.empty()) {
        const auto [low, high] = std::minmax_element(window.begin(), window.end());
        rise[m] = kSteepLeak * (*high - *low + LeastGrowth(metric, Median(window), options));
      }
    }
    const double leakS = future.untilS - future.leakFromS;
    for (size_t k = 1; nowS + static_cast<double>(k) * intervalS <= startS + future.untilS + 1e-9;
         ++k) {
      Sample sample;
      sample.elapsedS = nowS + static_cast<double>(k) * intervalS;
      const double intoLeakS = sample.elapsedS - startS - future.leakFromS;
      const double share =
          leakS > 0 && intoLeakS >= 0 ? std::min(1.0, (intoLeakS + intervalS) / leakS) : 0;
      for (Metric metric : kMetrics) {
        const size_t m = static_cast<size_t>(metric);
        if (run.samples[end - 1].values[m]) {
          sample.values[m] = static_cast<int64_t>(std::llround(level[m] + share * rise[m]));
        }
      }
      part.samples.push_back(sample);
    }
  }
  AnalysisOptions early = options;
  early.warmupSeconds = warmupS;
  return Summarise(part, early);
}

bool EarlyJudge::Fell(Metric metric, const MetricSummary& soFar) const {
  const MetricState& metricState = states[static_cast<size_t>(metric)];
  const Series& series = soFar.byFloor ? metricState.floor : metricState.middle;
  const double least = LeastGrowth(metric, Median(metricState.window), options);
  const double onsetS = startS + soFar.onsetS;
  double highest = -kInfinity;
  for (size_t k = 1; k + 1 < series.y.size(); ++k) {
    if (series.x[k - 1] < onsetS) {
      continue;
    }
    const double level = MedianOfThree(series.y[k - 1], series.y[k], series.y[k + 1]);
    highest = std::max(highest, level);
    if (highest - level >= least) {
      return true;
    }
  }
  // A newest block that fell so far may be where the fall begins; a held future from there
  // would stay where it fell.
  return !series.y.empty() && highest - series.y.back() >= least;
}

bool EarlyJudge::LeakFound(const Run& run, size_t end, double fromS) {
  const RunSummary leaking = Foresee(run, end, {std::max(plannedSpanS, fromS), fromS});
  for (Metric metric : kMetrics) {
    if (options.judged[static_cast<size_t>(metric)] && leaking[metric].present &&
        leaking[metric].verdict == Verdict::kGrows) {
      return true;
    }
  }
  return false;
}

bool EarlyJudge::LateEnough(const Run& run, size_t end, double nowS) {
  if (!std::isnan(rules.earliestFlatShare)) {
    return nowS >= rules.earliestFlatShare * plannedSpanS;
  }
  if (std::isnan(latestFoundS)) {
    // By bisection over the planned samples, the metrics held until the leak begins: found before
    // the latest start, not after it, since later starts leave the verdict fewer rising samples.
    const double intervalS = FuturePaceS(run, end, plannedSpanS);
    double found = nowS;
    double missed = std::max(plannedSpanS, nowS);
    if (!(intervalS > 0) || !LeakFound(run, end, found)) {
      missed = found;
    }
    while (missed - found > 1.5 * intervalS) {
      const double middle = found + std::round((missed - found) / intervalS / 2) * intervalS;
      (LeakFound(run, end, middle) ? found : missed) = middle;
    }
    latestFoundS = missed == nowS ? -kInfinity : found;
  }
  return nowS > latestFoundS;
}

bool EarlyJudge::RecentlyRising(const MetricState& metricState, double least) const {
  const double endS = startS + plannedSpanS;
  for (const Series* series : {&metricState.middle, &metricState.floor}) {
    const size_t count = series->x.size();
    if (count < kRecentBlocks) {
      return true;
    }
    // A rise that began between two of these starts is most of the stretch from the earlier one.
    for (size_t length = kRecentBlocks;; length = std::min(2 * length, count)) {
      const auto from = static_cast<std::ptrdiff_t>(count - length);
      const std::vector<double> x(series->x.begin() + from, series->x.end());
      const std::vector<double> y(series->y.begin() + from, series->y.end());
      const SlopeInterval interval = TheilSenInterval(x, y);
      if (!(interval.high * (std::max(endS, x.back()) - x.front()) < least)) {
        return true;
      }
      if (length == count) {
        break;
      }
    }
  }
  return false;
}

void EarlyJudge::Look(const Run& run, size_t end) {
  const double nowS = run.samples[end - 1].elapsedS - startS;
  std::optional<RunSummary> soFar;
  const auto SoFar = [&]() -> const RunSummary& {
    if (!soFar) {
      soFar = Foresee(run, end, {0, kNaN});
    }
    return *soFar;
  };
  std::optional<RunSummary> held;
  const auto Held = [&]() -> const RunSummary& {
    if (!held) {
      held = Foresee(run, end, {nowS + rules.holdShare * std::max(plannedSpanS - nowS, 0.0), kNaN});
    }
    return *held;
  };
  for (Metric metric : kMetrics) {
    EarlyMetric& answer = metrics[static_cast<size_t>(metric)];
    MetricState& metricState = states[static_cast<size_t>(metric)];
    if (answer.state != EarlyState::kDeciding || metricState.middle.x.empty()) {
      continue;
    }
    // Growth that has lasted less than the hold would outlast cannot stay grows under it (a flat
    // end longer than the growth before it is grew then flat), so those looks summarise nothing.
    // The held future must grow by the series that grew so far, not by a floor that the hold
    // lifted.
    const double windowStartS = metricState.middle.x.front() - startS;
    const bool lasted = nowS - windowStartS >= rules.holdShare * std::max(plannedSpanS - nowS, 0.0);
    if ((metricState.middle.crossed || metricState.floor.crossed) && lasted &&
        SoFar()[metric].verdict == Verdict::kGrows && !Fell(metric, SoFar()[metric]) &&
        Held()[metric].verdict == Verdict::kGrows &&
        (SoFar()[metric].byFloor || !Held()[metric].byFloor)) {
      answer.state = EarlyState::kGrows;
      answer.decidedS = nowS;
      answer.decided = SoFar()[metric];
      continue;
    }
    if (metricState.window.size() < kMinJudgedSamples) {
      continue;
    }
    if (nowS - windowStartS < kMinJudgedSpanS || !LateEnough(run, end, nowS)) {
      continue;
    }
    const double bound = flatBoundary(metricState.middle.x.size());
    metricState.middle.upper.Look(metricState.middle.x, metricState.middle.y, bound);
    metricState.floor.upper.Look(metricState.floor.x, metricState.floor.y, bound);
    const double least = LeastGrowth(metric, Median(metricState.window), options);
    const double horizonS = std::max(plannedSpanS, nowS) - windowStartS;
    const double most =
        std::max(metricState.middle.upper.Upper(), metricState.floor.upper.Upper()) * horizonS;
    if (most < least && !RecentlyRising(metricState, least) &&
        SoFar()[metric].verdict != Verdict::kGrows) {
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
