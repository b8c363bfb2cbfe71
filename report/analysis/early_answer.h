#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <limits>
#include <optional>
#include <string>
#include <vector>

#include "report/analysis/summary.h"
#include "report/run.h"

// The answer of a run while it is recorded: looked at after every block of samples, given as
// soon as it is certain, with the error rates of the verdict at the end kept however often it
// is looked at, and only where the verdict at the planned end will agree with it.
//
// The window starts at the early warm-up's end (EarlyWarmupS) and is cut, as the samples come,
// into blocks of a fixed number of samples (at least two, and at least 2 s). After each block,
// and only where the planned length is known and the run has not outlived it by more than 5%:
// - grows, once four things hold:
//   - the sequential Mann–Kendall statistic of the blocks' medians, or of their least values, has
//     crossed a boundary that holds for every look at once (SequentialBoundary, at half of 1% for
//     each series), so that at most 1% of trendless runs are ever called grows;
//   - the verdict of the run so far, as Summarise gives it with the early warm-up, is grows;
//   - the series that gave it (the middle, or the floor) has not fallen since the onset by the
//     least growth below its highest: the verdict at the end reads such a fall as memory that
//     comes and goes, and the next one may come;
//   - the verdict at the planned end would still be grows if the growth stopped now and the
//     memory stayed where it is (EarlyRules::holdShare);
// - flat, once five things hold:
//   - the window holds what the verdict needs (10 samples, 10 s);
//   - a leak that began now, however fast, could no longer be found by the verdict at the planned
//     end (EarlyRules::earliestFlatShare);
//   - even the largest slope that a confidence sequence of the Theil–Sen slope still allows (5%,
//     of the medians and of the least values), kept up from the window's start to the planned end,
//     stays under the least growth, so that at most 5% of runs that grow steadily by twice the
//     least growth are called flat early;
//   - so does the largest slope that Sen's 95% interval allows over the last 5 blocks, the last
//     10, 20 and so on, each from its start: a leak that began late in the window shows there;
//   - the verdict of the run so far is not grows;
// - the run's answer is grows once a judged metric grows, and flat once every judged metric is
//   flat; until then it is deciding, and without a planned length it is deciding to the end.
//
// Under no trend the blocks' sequential ranks are independent and uniform (ties broken by a fixed
// pseudo-random order of the blocks), so the Mann–Kendall statistic is a sum of independent,
// bounded, symmetric steps, each sub-Gaussian with its own variance as proxy; a one-sided normal
// mixture of the exponential supermartingales (Robbins 1970; Howard, Ramdas, McAuliffe and Sekhon
// 2021, "Time-uniform, nonparametric, nonasymptotic confidence sequences") bounds the chance that
// it is ever crossed by alpha (Ville's inequality).
//
// A look costs the block's medians and one pass over the blocks so far for each series. The
// looks that may decide (once growth has lasted as long as the time left, or once a new leak is
// too late to find) also summarise the run so far, or its planned end under a future, as
// Summarise does: about a third of the looks of a two-minute run.

// At most this many blocks are looked at; a run longer still is answered at its end. The
// recorder's longest run, 500 samples, never needs them.
constexpr int kMostLooks = 250;

// The warm-up that early answers leave out, in seconds: --warmup's seconds, or its share of the
// planned span where that is known, or kUnplannedWarmupS.
constexpr double kUnplannedWarmupS = 24;
double EarlyWarmupS(const AnalysisOptions& options, double plannedSpanS);

// The two guards that keep an early answer in agreement with the verdict at the planned end, at
// the cost of time. The defaults are the ones chosen (README, "The answer while it is recorded");
// the tests vary them to measure what each costs and buys.
struct EarlyRules {
  // Grows only if the verdict stays grows should the growth stop now and the memory stay where it
  // is for this share of the time left to the planned end: 1 keeps a cache that fills and then
  // stops from being called grows early; 0 trusts the verdict so far.
  double holdShare = 1;
  // Flat no earlier than this share of the planned span; NaN: no earlier than a leak that began
  // then, however fast, could no longer be found by the verdict at the planned end.
  double earliestFlatShare = std::numeric_limits<double>::quiet_NaN();
};

// The least S that a one-sided normal mixture, of precision rho, of the Mann–Kendall
// supermartingales calls an upward trend at level alpha when S has the variance variance under
// no trend: where 2 sqrt(rho / (v + rho)) exp(S^2 / (2 (v + rho))) Phi(S / sqrt(v + rho)) reaches
// 1 / alpha. The chance that S_k ever reaches it, over every k, is at most alpha.
double SequentialBoundary(double variance, double alpha, double rho);

// SequentialBoundary for the statistic of 1, 2, 3, ... values in a strict order, whose variance
// under no trend, n (n - 1) (2 n + 5) / 18, depends on their count alone: each computed once.
class MixtureBoundary {
 public:
  MixtureBoundary(double alpha, double rho);
  // The boundary of S after count values; 0 for none.
  double operator()(size_t count);

 private:
  double alpha;
  double rho;
  std::vector<double> bounds;  // after 1, 2, ... values
};

// The sequential Mann–Kendall statistic of values that come one at a time. Ties are broken by a
// fixed pseudo-random order of the values' positions, so that the values are in a strict order
// and their sequential ranks stay uniform under no trend.
class SequentialTrend {
 public:
  // Adds the next value: one pass over those before it.
  void Add(double value);
  double S() const { return s; }
  double Variance() const { return variance; }
  size_t Count() const { return values.size(); }

 private:
  std::vector<double> values;
  double s = 0;
  double variance = 0;
};

// The upper end of a confidence sequence of the Theil–Sen slope of blocks (x, y): the slope that
// sequential Kendall tests of y - slope x reject as too high, the least over the looks so far.
// +infinity while too few blocks bound it.
class SlopeUpperSequence {
 public:
  // Looks again, with every block so far; bound is the boundary of S for their count
  // (MixtureBoundary at the sequence's level).
  void Look(const std::vector<double>& x, const std::vector<double>& y, double bound);
  double Upper() const { return upper; }

 private:
  double upper = std::numeric_limits<double>::infinity();
};

enum class EarlyState { kDeciding, kGrows, kFlat };

// What is known of a metric so far.
struct EarlyMetric {
  EarlyState state = EarlyState::kDeciding;
  double decidedS = std::numeric_limits<double>::quiet_NaN();  // since the run's start
  // The metric's figures at the look that decided it: for grows the verdict of the run so far,
  // for flat the figures so far with the evidence of the bound.
  MetricSummary decided;
};

// The early answer of one run, fed its samples as their times become final.
class EarlyJudge {
 public:
  // plannedSpanS: the seconds from the run's first sample to its last that its recorder plans;
  // NaN when unknown, and then nothing is certain before the run's end.
  EarlyJudge(const AnalysisOptions& options, double plannedSpanS,
             const EarlyRules& rules = EarlyRules());

  // Takes the samples of run from the last call's count up to settled, which must not change
  // any more, and looks after each block that they complete. Returns true when the answer
  // became certain in this call.
  bool Update(const Run& run, size_t settled);

  // The run's answer so far: kDeciding, or grows or flat once certain.
  EarlyState State() const { return state; }
  double DecidedS() const { return decidedS; }
  const EarlyMetric& operator[](Metric metric) const {
    return metrics[static_cast<size_t>(metric)];
  }
  double PlannedSpanS() const { return plannedSpanS; }
  double WarmupS() const { return warmupS; }
  // The looks so far, and the runs that they summarised, the dear part of a look.
  int Looks() const { return looks; }
  int Summaries() const { return summaries; }

  // The summary of run, read whole now (ended, or stopped): the verdict of all of it, as
  // Summarise gives it, and each metric decided early in its early answer. Marked as followed.
  RunSummary Summary(const Run& run) const;

 private:
  struct Series {
    SequentialTrend trend;
    SlopeUpperSequence upper;
    std::vector<double> x;
    std::vector<double> y;
    bool crossed = false;
  };
  struct MetricState {
    Series middle;
    Series floor;
    std::vector<double> window;  // every value after the warm-up so far
  };
  // What follows the samples so far, to the time untilS since the run's start: each metric held
  // at the median of its last few seconds, with the ups and downs of the window so far, and from
  // leakFromS on (never when NaN) rising steeply to the end.
  struct Future {
    double untilS;
    double leakFromS;
  };

  void CloseBlock(const Run& run, size_t end);
  void Look(const Run& run, size_t end);
  // The seconds between the samples of a future to untilS, after run's first end samples.
  double FuturePaceS(const Run& run, size_t end, double untilS) const;
  // The verdict of run's first end samples, followed by future, with the early warm-up.
  RunSummary Foresee(const Run& run, size_t end, const Future& future);
  bool Fell(Metric metric, const MetricSummary& soFar) const;
  bool LateEnough(const Run& run, size_t end, double nowS);
  bool LeakFound(const Run& run, size_t end, double fromS);
  bool RecentlyRising(const MetricState& metricState, double least) const;

  AnalysisOptions options;
  double plannedSpanS;
  EarlyRules rules;
  double warmupS;
  std::array<EarlyMetric, kMetricCount> metrics;
  std::array<MetricState, kMetricCount> states;
  EarlyState state = EarlyState::kDeciding;
  double decidedS = std::numeric_limits<double>::quiet_NaN();
  size_t taken = 0;         // samples taken so far
  size_t blockStart = 0;    // the first sample of the block being filled
  size_t blockSamples = 0;  // samples per block, once known (at the warm-up's end)
  bool inWindow = false;
  int looks = 0;
  int summaries = 0;
  double startS = 0;
  // The latest start of a leak that the verdict at the planned end would still find, since the
  // run's start; NaN until a look needs it.
  double latestFoundS = std::numeric_limits<double>::quiet_NaN();
  MixtureBoundary growsBoundary;
  MixtureBoundary flatBoundary;
};
