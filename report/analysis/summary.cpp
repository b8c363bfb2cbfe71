#include "report/analysis/summary.h"

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <limits>
#include <optional>
#include <utility>

#include "report/analysis/rank_tests.h"
#include "report/analysis/statistics.h"
#include "report/units.h"

namespace {

// Each of the two series, the middle and the floor, is tested at half of 1%, so that the two
// looks together call about 1% of trendless runs a trend at most (Bonferroni's correction).
constexpr double kTrendP = 0.005;
// Growth slows to a stop when the second half of its time adds less than this of the first's.
constexpr double kSlowing = 1.0 / 3;

constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();

// The values of one metric after the warm-up, in time order.
struct Window {
  std::vector<double> x;  // seconds, as Sample::elapsedS
  std::vector<double> y;
  double least = 0;  // of y
  double greatest = 0;
};

// The trend of one series of a window from a time to the window's end.
struct Trend {
  double fromS = 0;
  BlockSeries blocks;   // of the samples from fromS on
  bool floor = false;   // judged on the blocks' least values, not their medians
  double slope = kNaN;  // per second
  double p = 1;
  double growth = 0;  // slope times the time from fromS to the end

  const std::vector<double>& Values() const { return floor ? blocks.low : blocks.y; }
};

// The trend of blocks, those of the window's samples from fromS on.
Trend TrendOf(const Window& window, BlockSeries blocks, double fromS, bool floor) {
  Trend trend;
  trend.fromS = fromS;
  trend.floor = floor;
  trend.blocks = std::move(blocks);
  trend.slope = TheilSenSlope(trend.blocks.x, trend.Values());
  trend.p = RoundP(MannKendallUpward(trend.Values()).p);
  trend.growth = trend.slope * (window.x.back() - fromS);
  return trend;
}

// The trend from a time on: the samples since then cut into blocks of their own.
Trend TrendSince(const Window& window, double fromS, bool floor) {
  const auto begin = std::lower_bound(window.x.begin(), window.x.end(), fromS) - window.x.begin();
  return TrendOf(window,
                 BlockMedians(std::vector<double>(window.x.begin() + begin, window.x.end()),
                              std::vector<double>(window.y.begin() + begin, window.y.end())),
                 fromS, floor);
}

// What one series says, and the figures that back it.
struct Judgement {
  Verdict verdict = Verdict::kFlat;
  Trend trend;
  double onsetS = kNaN;  // as Sample::elapsedS
  std::string evidence;  // all but that of grows, which needs the slope's interval
  double growth = 0;     // what grew, that backs grows or grew then flat; bytes or threads
};

// The judging of one series of one window, whose blocks are windowBlocks: the steps of
// MetricSummary's rules.
class SeriesJudge {
 public:
  SeriesJudge(const Window& values, const BlockSeries& windowBlocks, Metric judged,
              double leastGrowth, double resolution, double startS, bool floor)
      : window(values),
        metric(judged),
        minGrowth(leastGrowth),
        runStartS(startS),
        whole(TrendOf(values, windowBlocks, values.x.front(), floor)),
        bx(whole.blocks.x),
        by(whole.Values()),
        segments(FitSegments(bx, by, resolution)),
        prefix(floor ? "floor " : "") {
    // Each break goes from between two blocks to the sample where the lines of its two
    // segments fit best, so that onsets and steps are placed to the sample.
    cuts.push_back(0);
    for (size_t j = 1; j < segments.size(); ++j) {
      const size_t block = segments[j].begin;
      cuts.push_back(BestCut(window.x, window.y, BlockBegin(segments[j - 1].begin),
                             BlockBegin(block - 1) + 1, BlockBegin(block + 1) - 1,
                             BlockBegin(segments[j].end)));
    }
  }

  Judgement Judge() const {
    Judgement judgement = JudgeFit();
    if (judgement.verdict == Verdict::kGrows) {
      return judgement;
    }
    // A step in the first or last blocks, too few for a piece of the fit of its own, which
    // the fit averages away or misplaces.
    if (std::optional<size_t> step = EndStep()) {
      return AtTheEnd(*step);
    }
    const double startZoneS = window.x[BlockBegin(kMinSegmentPoints)];
    if (judgement.verdict == Verdict::kFlat ||
        (judgement.verdict == Verdict::kGrewThenFlat && judgement.onsetS < startZoneS)) {
      if (std::optional<size_t> step = StartStep()) {
        return AfterTheStart(*step);
      }
    }
    return judgement;
  }

 private:
  struct Attempt {
    Trend trend;
    double guardP = 1;
  };

  // The first sample of block b.
  size_t BlockBegin(size_t block) const { return block * window.x.size() / bx.size(); }

  // The verdict of the segmented fit.
  Judgement JudgeFit() const {
    const size_t last = segments.size() - 1;
    const Trend end = Since(Start(last));
    if (Grows(end)) {
      // Rising at its end: from where the pieces that rise into the last one begin, by the
      // least growth or at no less than half its pace (a steady rise that the fit cut into
      // pieces each smaller than the least growth began with the first of them).
      size_t j = last;
      const double pace = segments[last].slope;
      while (j > 0 && !Falls(Jump(j)) &&
             (Rises(Risen(j - 1)) || (pace > 0 && segments[j - 1].slope >= 0.5 * pace))) {
        --j;
      }
      Attempt attempt;
      if (std::optional<Judgement> grows = GrowsFrom(j == last ? end : Since(Start(j)), attempt)) {
        return *grows;
      }
      // The last rise of a sawtooth, back to where it was, is no growth. A rise at the end that
      // is too small to grow at this least growth is judged as the flat end that a larger one
      // would call it, so that a larger least growth is never harsher.
      if (Grows(attempt.trend) && attempt.guardP >= kTrendP) {
        return Flat(Failure(attempt));
      }
    }

    // The flat end: the last pieces that neither rise nor follow a rise.
    size_t tail = last;
    while (tail > 0 && !Rises(Jump(tail)) && !Rises(Risen(tail - 1))) {
      --tail;
    }
    // The growth before it: its rises back to where they began, through level stretches
    // between them and through falls that gave less back than was risen since: a fall that a
    // smaller least growth counts must not hide the growth that a larger one sees.
    double growthS = kNaN;
    const double flatLevel = LevelAt(Start(tail));
    for (size_t j = tail; j > 0; --j) {
      if (Rises(Jump(j))) {
        growthS = window.x[cuts[j] - 1];
      }
      if (Rises(Risen(j - 1))) {
        growthS = Start(j - 1);
      }
      if ((Falls(Jump(j)) || Falls(Risen(j - 1))) &&
          !Rises(flatLevel - LevelAt(std::isnan(growthS) ? Start(j) : growthS))) {
        break;
      }
    }
    if (!std::isnan(growthS) && !Rises(flatLevel - LevelAt(growthS))) {
      growthS = kNaN;
    }
    if (std::isnan(growthS)) {
      // No piece rises by the least growth, but they may all together: a gradual rise, which
      // too may be slowing to a stop.
      if (!Grows(whole)) {
        return Flat(FlatText(whole));
      }
      bool falls = false;
      for (size_t j = 0; j < segments.size(); ++j) {
        falls = falls || Falls(Risen(j)) || (j > 0 && Falls(Jump(j)));
      }
      if (!falls) {
        if (std::optional<Judgement> slowing = Slowing(whole)) {
          return *slowing;
        }
      }
      // Still rising at its end, at no less than half the window's pace; else the rise came
      // before a flat end (a step that no piece is big enough to show at this least growth).
      const double lastS = window.x.back() - Start(last);
      if (Risen(last) >= 0.5 * whole.slope * lastS || last == 0) {
        return GrowsJudgement(whole);
      }
      const double flatS = Start(last);
      const double rise = LevelAt(flatS) - LevelAt(whole.fromS);
      return GrewThenFlat(whole, whole.fromS,
                          prefix + FormatChange(metric, rise) + " " + FromTo(whole.fromS, flatS) +
                              ", then flat for " + FormatSpan(lastS),
                          rise);
    }

    // A fall in the flat end, as a collector's, means that the growth may have gone on below it.
    bool falls = false;
    for (size_t j = tail; j < segments.size(); ++j) {
      falls = falls || Falls(Risen(j)) || (j > tail && Falls(Jump(j)));
    }
    const double flatS = Start(tail);
    const double endS = window.x.back();
    const Trend since = Since(growthS);
    const double rise = LevelAt(flatS) - LevelAt(growthS);
    const std::string grew = FormatChange(metric, rise) + " " + FromTo(growthS, flatS) + ", then " +
                             (falls ? "no higher" : "flat") + " for " + FormatSpan(endS - flatS);
    if (endS - flatS > flatS - growthS) {
      // A flat end that falls back may hold values no higher than before the rise, as memory
      // that comes and goes in big pieces (thread stacks) does: then nothing grew.
      if (falls && growthS > window.x.front()) {
        std::vector<double> before;
        std::vector<double> after;
        for (size_t i = 0; i < bx.size(); ++i) {
          (bx[i] < growthS ? before : after).push_back(by[i]);
        }
        const double guardP = RoundP(MannWhitneyGreater(after, before));
        if (guardP >= kTrendP) {
          return Flat(prefix + FormatChange(metric, rise) + " " + FromTo(growthS, flatS) +
                      ", no higher than before it (Mann-Whitney " + FormatP(guardP) + ")");
        }
      }
      return GrewThenFlat(since, growthS, prefix + grew, rise);
    }
    if (!falls) {
      if (std::optional<Judgement> slowing = Slowing(since)) {
        return *slowing;
      }
    }
    Attempt attempt;
    if (std::optional<Judgement> grows = GrowsFrom(since, attempt)) {
      return *grows;
    }
    // A rise of the fit that the values since it do not show, by a steady rise or a level
    // above the one before it, is not growth: "+14.9 MiB from 45s to 1m48s; 0 B since 45s"
    // would contradict itself.
    if (!Rises(since.growth) && !Rises(Near(endS) - Near(growthS))) {
      return Flat(Failure(attempt));
    }
    return GrewThenFlat(since, growthS, prefix + grew + "; " + Failure(attempt), rise);
  }

  // A step up in the last kMinSegmentPoints blocks: from its first sample on the values lie
  // within the least growth of each other, and each is above every value of the window before
  // it by the least growth, so that the last of a run's spikes is not one. The index of its
  // first sample.
  std::optional<size_t> EndStep() const {
    const std::vector<double>& y = window.y;
    const size_t blocks = bx.size();
    if (blocks < 2 * kMinSegmentPoints) {
      return std::nullopt;
    }
    const size_t zone = BlockBegin(blocks - kMinSegmentPoints);
    const std::vector<double> highest = Highest();
    double low = std::numeric_limits<double>::infinity();
    double high = -low;
    for (size_t c = y.size() - 1; c > zone; --c) {
      low = std::min(low, y[c]);
      high = std::max(high, y[c]);
      if (high - low >= minGrowth) {
        return std::nullopt;
      }
      if (Rises(low - highest[c - 1])) {
        return c;
      }
    }
    return std::nullopt;
  }

  // A step up in the first kMinSegmentPoints blocks after which the window stays within the least
  // growth, each value above every one before the step by the least growth. The index of its
  // first sample.
  std::optional<size_t> StartStep() const {
    const std::vector<double>& y = window.y;
    const size_t zone = BlockBegin(std::min<size_t>(kMinSegmentPoints, bx.size()));
    const std::vector<double> highest = Highest();
    double low = std::numeric_limits<double>::infinity();
    double high = -low;
    for (size_t c = y.size(); c-- > 1;) {
      low = std::min(low, y[c]);
      high = std::max(high, y[c]);
      if (high - low >= minGrowth) {
        return std::nullopt;
      }
      if (c <= zone && Rises(low - highest[c - 1])) {
        return c;
      }
    }
    return std::nullopt;
  }

  // The greatest of the window's values up to each sample.
  std::vector<double> Highest() const {
    std::vector<double> highest = window.y;
    for (size_t i = 1; i < highest.size(); ++i) {
      highest[i] = std::max(highest[i - 1], highest[i]);
    }
    return highest;
  }

  // The step whose first sample is at: grew then flat when what follows it lasts longer than
  // the step took, else too near the end to tell.
  Judgement AtTheEnd(size_t at) const {
    const std::vector<double>& y = window.y;
    const auto Part = [&](size_t begin, size_t end) {
      return Median(std::vector<double>(y.begin() + static_cast<std::ptrdiff_t>(begin),
                                        y.begin() + static_cast<std::ptrdiff_t>(end)));
    };
    const double rise =
        Part(at, y.size()) - Part(BlockBegin(bx.size() - 2 * kMinSegmentPoints), at);
    const double growthS = window.x[at - 1];
    const double flatS = window.x[at];
    const double endS = window.x.back();
    if (endS - flatS > flatS - growthS) {
      return GrewThenFlat(Since(growthS), growthS,
                          prefix + FormatChange(metric, rise) + " " + FromTo(growthS, flatS) +
                              ", then flat for " + FormatSpan(endS - flatS),
                          rise);
    }
    Judgement judgement;
    judgement.verdict = Verdict::kInconclusive;
    judgement.trend = whole;
    judgement.evidence =
        prefix + FormatChange(metric, rise) + " at " + At(flatS) + ", too near the end to tell";
    return judgement;
  }
  Judgement AfterTheStart(size_t at) const {
    const std::vector<double>& y = window.y;
    const double rise =
        Median(std::vector<double>(y.begin() + static_cast<std::ptrdiff_t>(at), y.end())) -
        Median(std::vector<double>(y.begin(), y.begin() + static_cast<std::ptrdiff_t>(at)));
    const double growthS = window.x[at - 1];
    const double flatS = window.x[at];
    return GrewThenFlat(Since(growthS), growthS,
                        prefix + FormatChange(metric, rise) + " " + FromTo(growthS, flatS) +
                            ", then flat for " + FormatSpan(window.x.back() - flatS),
                        rise);
  }

  bool Grows(const Trend& trend) const {
    return trend.p < kTrendP && trend.growth > 0 && trend.growth >= minGrowth;
  }
  bool Rises(double change) const { return change > 0 && change >= minGrowth; }
  bool Falls(double change) const { return change < 0 && -change >= minGrowth; }

  // The trend from fromS to the window's end; from the window's start, the whole one at hand.
  Trend Since(double fromS) const {
    return fromS > window.x.front() ? TrendSince(window, fromS, whole.floor) : whole;
  }

  // Where segment j starts: its first sample.
  double Start(size_t j) const { return window.x[cuts[j]]; }
  double Level(size_t j, double t) const { return segments[j].intercept + segments[j].slope * t; }
  // What segment j's line rises over its blocks, and what the fit jumps by into it.
  double Risen(size_t j) const {
    return Level(j, bx[segments[j].end - 1]) - Level(j, bx[segments[j].begin]);
  }
  double Jump(size_t j) const {
    return Level(j, bx[segments[j].begin]) - Level(j - 1, bx[segments[j].begin - 1]);
  }
  // The fitted level at t, on the segment that holds it, from its first block on.
  double LevelAt(double t) const {
    size_t j = segments.size() - 1;
    while (j > 0 && Start(j) > t) {
      --j;
    }
    return Level(j, std::max(t, bx[segments[j].begin]));
  }
  // The median of the window's three blocks nearest t: a level that one block's noise cannot
  // move.
  double Near(double t) const {
    std::vector<size_t> order(bx.size());
    for (size_t i = 0; i < order.size(); ++i) {
      order[i] = i;
    }
    const size_t count = std::min<size_t>(3, order.size());
    std::partial_sort(order.begin(), order.begin() + static_cast<std::ptrdiff_t>(count),
                      order.end(), [&](size_t a, size_t b) {
                        const double da = std::fabs(bx[a] - t);
                        const double db = std::fabs(bx[b] - t);
                        return da < db || (da == db && a < b);
                      });
    std::vector<double> values;
    for (size_t i = 0; i < count; ++i) {
      values.push_back(by[order[i]]);
    }
    return Median(values);
  }

  // Growth over since's span that slows to a stop: its second half adds less than a third of what
  // its first half did, as a cache does that fills towards its size.
  std::optional<Judgement> Slowing(const Trend& since) const {
    const double fromS = since.fromS;
    const double endS = window.x.back();
    const double middleS = fromS + (endS - fromS) / 2;
    const double firstHalf = Near(middleS) - Near(fromS);
    const double secondHalf = Near(endS) - Near(middleS);
    // Growth that fell back below the least growth has not slowed to a stop: it came and went.
    if (!(firstHalf > 0 && secondHalf < kSlowing * firstHalf && Rises(firstHalf + secondHalf))) {
      return std::nullopt;
    }
    return GrewThenFlat(since, fromS,
                        prefix + FormatChange(metric, firstHalf + secondHalf) + " since " +
                            At(fromS) + ", slowing: " + FormatChange(metric, firstHalf) +
                            ", then " + FormatChange(metric, secondHalf),
                        firstHalf + secondHalf);
  }

  Judgement GrowsJudgement(const Trend& trend) const {
    Judgement judgement;
    judgement.verdict = Verdict::kGrows;
    judgement.trend = trend;
    judgement.growth = trend.growth;
    judgement.onsetS = trend.fromS;
    return judgement;
  }

  // The series grows from since's start: it rises from there, and above what came before it.
  // When it does not, the whole window may still grow.
  std::optional<Judgement> GrowsFrom(const Trend& since, Attempt& attempt) const {
    const double fromS = since.fromS;
    if (!(fromS > window.x.front())) {
      attempt.trend = whole;
      attempt.guardP = 0;
      return Grows(whole) ? std::optional<Judgement>(GrowsJudgement(whole)) : std::nullopt;
    }
    attempt.trend = since;
    std::vector<double> before;
    std::vector<double> after;
    for (size_t i = 0; i < bx.size(); ++i) {
      (bx[i] < fromS ? before : after).push_back(by[i]);
    }
    attempt.guardP = RoundP(MannWhitneyGreater(after, before));
    if (Grows(attempt.trend) && attempt.guardP < kTrendP) {
      return GrowsJudgement(attempt.trend);
    }
    if (Grows(whole)) {
      return GrowsJudgement(whole);
    }
    return std::nullopt;
  }

  std::string At(double elapsedS) const { return FormatSpan(elapsedS - runStartS); }

  // "from 1m38s to 1m40s", or "at 1m38s" for a step that both ends show in the same second.
  std::string FromTo(double fromS, double toS) const {
    const std::string from = At(fromS);
    const std::string to = At(toS);
    return from == to ? "at " + from : "from " + from + " to " + to;
  }

  // Why a trend does not grow, in its figures.
  std::string FlatText(const Trend& trend) const {
    const std::string since =
        prefix + FormatChange(metric, trend.growth) + " since " + At(trend.fromS);
    if (trend.p >= kTrendP) {
      return since + ", " + FormatP(trend.p);
    }
    return since + " (least growth " + FormatValue(metric, minGrowth) + "), " + FormatP(trend.p);
  }
  std::string Failure(const Attempt& attempt) const {
    if (Grows(attempt.trend) && attempt.guardP >= kTrendP) {
      return prefix + FormatChange(metric, attempt.trend.growth) + " since " +
             At(attempt.trend.fromS) + ", no higher than before it (Mann-Whitney " +
             FormatP(attempt.guardP) + ")";
    }
    return FlatText(attempt.trend);
  }

  Judgement GrewThenFlat(const Trend& trend, double onsetS, std::string evidence,
                         double growth) const {
    Judgement judgement;
    judgement.verdict = Verdict::kGrewThenFlat;
    judgement.growth = growth;
    judgement.trend = trend;
    judgement.onsetS = onsetS;
    judgement.evidence = std::move(evidence);
    return judgement;
  }
  // Flat, with the figures of the whole window whatever the phrase names.
  Judgement Flat(std::string evidence) const {
    Judgement judgement;
    judgement.trend = whole;
    judgement.evidence = std::move(evidence);
    return judgement;
  }

  const Window& window;
  Metric metric;
  double minGrowth;
  double runStartS;
  Trend whole;
  const std::vector<double>& bx;
  const std::vector<double>& by;
  std::vector<LineSegment> segments;
  std::string prefix;
  std::vector<size_t> cuts;  // the first sample of each segment
};

WindowBlocks Kept(const BlockSeries& blocks) {
  WindowBlocks kept;
  kept.count = blocks.x.size();
  std::copy(blocks.x.begin(), blocks.x.end(), kept.x.begin());
  std::copy(blocks.y.begin(), blocks.y.end(), kept.y.begin());
  std::copy(blocks.high.begin(), blocks.high.end(), kept.high.begin());
  return kept;
}

// Figures of one metric over the whole run, and its values after the warm-up. The figures are
// kept in locals and each value is written where it goes without a check for room, so that the
// loop over the samples holds nothing in memory that it must read back.
MetricSummary Describe(const Run& run, Metric metric, double warmupEndS, Window& window) {
  MetricSummary summary;
  summary.warmupEndS = warmupEndS;
  const auto column = static_cast<size_t>(metric);
  // The window's room counted first, so that no more of it is made and touched than it takes:
  // a long run with empty fields would hold its length in pages that stay zero.
  size_t count = 0;
  for (const Sample& sample : run.samples) {
    count += sample.values[column].has_value() && sample.elapsedS >= warmupEndS ? size_t{1} : 0;
  }
  window.x.resize(count);
  window.y.resize(count);
  double* x = window.x.data();
  double* y = window.y.data();
  size_t kept = 0;
  int64_t windowLeast = std::numeric_limits<int64_t>::max();
  int64_t windowGreatest = std::numeric_limits<int64_t>::min();
  bool present = false;
  int64_t first = 0;
  int64_t least = 0;
  int64_t greatest = 0;
  int64_t last = 0;
  double greatestAtS = 0;
  for (const Sample& sample : run.samples) {
    const MetricValue value = sample.values[column];
    if (!value) {
      continue;
    }
    const int64_t v = *value;
    if (!present) {
      present = true;
      first = least = greatest = v;
      greatestAtS = sample.elapsedS;
    }
    least = std::min(least, v);
    if (v > greatest) {
      greatest = v;
      greatestAtS = sample.elapsedS;
    }
    last = v;
    if (sample.elapsedS >= warmupEndS) {
      x[kept] = sample.elapsedS;
      y[kept] = static_cast<double>(v);
      ++kept;
      windowLeast = std::min(windowLeast, v);
      windowGreatest = std::max(windowGreatest, v);
    }
  }
  window.least = static_cast<double>(windowLeast);
  window.greatest = static_cast<double>(windowGreatest);
  summary.present = present;
  summary.first = first;
  summary.min = least;
  summary.max = greatest;
  summary.last = last;
  summary.maxAtS = greatestAtS;
  return summary;
}

// The figures and the verdict of one metric; window takes its values after the warm-up, in memory
// that each metric of the run uses again.
MetricSummary SummariseMetric(const Run& run, Metric metric, double runStartS, double warmupEndS,
                              const AnalysisOptions& options, Window& window) {
  MetricSummary summary = Describe(run, metric, warmupEndS, window);
  summary.verdict = Verdict::kInconclusive;
  if (!summary.present) {
    summary.evidence = "no values";
    return summary;
  }
  const size_t count = window.x.size();
  if (count < kMinJudgedSamples) {
    summary.evidence = count == 0
                           ? "no samples after the warm-up"
                           : "only " + std::to_string(count) +
                                 (count == 1 ? " sample" : " samples") + " after the warm-up";
    return summary;
  }
  const double spanS = window.x.back() - window.x.front();
  if (spanS < kMinJudgedSpanS) {
    summary.evidence = "only " + FormatSpan(spanS) + " after the warm-up";
    return summary;
  }

  // The window is cut into blocks once, for both series and for the comparison.
  const BlockSeries blocks = BlockMedians(window.x, window.y);
  summary.blocks = Kept(blocks);
  summary.level = Median(window.y);
  const double minGrowth = LeastGrowth(metric, summary.level, options);
  // What the fit tells apart: a thousandth of the default least growth, whatever --min-growth
  // says, so that the pieces are the same at every least growth and only what counts changes.
  const double resolution =
      std::max(LeastGrowth(metric, summary.level, AnalysisOptions()) / 1000, 1e-3);
  Judgement judgement;
  if (window.greatest - window.least < minGrowth) {
    // Values that never spread by the least growth cannot have grown by it.
    judgement.trend = TrendOf(window, blocks, window.x.front(), false);
    judgement.evidence = (window.greatest > window.least
                              ? "within " + FormatValue(metric, window.greatest - window.least)
                              : "unchanged") +
                         " since " + FormatSpan(window.x.front() - runStartS) + " (least growth " +
                         FormatValue(metric, minGrowth) + ")";
  } else {
    judgement =
        SeriesJudge(window, blocks, metric, minGrowth, resolution, runStartS, false).Judge();
    // The floor only adds growth that noise hides from the middle: a level that it seems to
    // reach is the middle's to tell. With blocks of one sample each, the floor is the middle.
    if (judgement.verdict != Verdict::kGrows && count > static_cast<size_t>(kMaxBlocks)) {
      Judgement floor =
          SeriesJudge(window, blocks, metric, minGrowth, resolution, runStartS, true).Judge();
      if (floor.verdict == Verdict::kGrows) {
        judgement = std::move(floor);
      }
    }
  }

  summary.verdict = judgement.verdict;
  if (judgement.verdict == Verdict::kInconclusive) {
    // A step too near the end: the run is not judged, and has no figures of a judged one.
    summary.evidence = judgement.evidence;
    summary.blocks = WindowBlocks();
    summary.level = kNaN;
    return summary;
  }
  const Trend& trend = judgement.trend;
  summary.byFloor = trend.floor;
  summary.onsetS = judgement.onsetS - runStartS;
  summary.slopePerHour = trend.slope * 3600;
  summary.p = trend.p;
  const SlopeInterval interval = TheilSenInterval(trend.blocks.x, trend.Values());
  summary.slopeLowPerHour = interval.low * 3600;
  summary.slopeHighPerHour = interval.high * 3600;
  summary.trendIntercept = TheilSenIntercept(trend.blocks.x, trend.Values(), trend.slope);
  summary.evidence = judgement.evidence;
  summary.strength = judgement.growth / minGrowth;
  if (judgement.verdict == Verdict::kGrows) {
    summary.evidence = std::string(trend.floor ? "floor " : "") +
                       FormatChange(metric, trend.growth) + " since " + FormatSpan(summary.onsetS) +
                       ", " +
                       FormatRateInterval(metric, summary.slopePerHour, summary.slopeLowPerHour,
                                          summary.slopeHighPerHour) +
                       ", " + FormatP(trend.p);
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

  Window window;
  for (Metric metric : kMetrics) {
    summary.metrics[static_cast<size_t>(metric)] =
        SummariseMetric(run, metric, startS, startS + warmupS, options, window);
  }
  JudgeRun(summary, options);
  return summary;
}

void JudgeRun(RunSummary& summary, const AnalysisOptions& options) {
  summary.grows.clear();
  summary.verdict = Verdict::kInconclusive;
  summary.evidence.clear();
  bool judgedAny = false;
  double strongest = 0;
  for (Metric metric : kMetrics) {
    const MetricSummary& figures = summary[metric];
    if (!options.judged[static_cast<size_t>(metric)]) {
      continue;
    }
    if (figures.verdict == Verdict::kGrows) {
      summary.grows.push_back(metric);
    }
    // Of the metrics with the worst verdict, the one with the clearly strongest case (by a
    // quarter) tells it, so that a tie of two metrics that move together keeps the first.
    if (!judgedAny || figures.verdict > summary.verdict ||
        (figures.verdict == summary.verdict && figures.strength > 1.25 * strongest)) {
      summary.verdict = figures.verdict;
      summary.evidence = std::string(MetricName(metric)) + ": " + figures.evidence;
      strongest = figures.strength;
    }
    judgedAny = true;
  }
  if (!judgedAny) {
    summary.evidence = "no metric judged";
  }
}

double LeastGrowth(Metric metric, double median, const AnalysisOptions& options) {
  if (metric == Metric::kThreads) {
    return kMinThreadGrowth;
  }
  if (options.minGrowthBytes >= 0) {
    return options.minGrowthBytes;
  }
  if (options.minGrowthFraction >= 0) {
    return options.minGrowthFraction * median;
  }
  return std::max(kDefaultMinGrowthBytes, kDefaultMinGrowthFraction * median);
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
