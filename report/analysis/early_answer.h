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

// The answer of a run while it is recorded: looked at after every block of samples, and given
// as soon as it is certain, with the error rates of the verdict at the end kept however often
// it is looked at.
//
// The window starts at the early warm-up's end (EarlyWarmupS) and is cut, as the samples come,
// into blocks of a fixed number of samples (at least two, and at least 2 s). After each block:
// - grows: the sequential Mann–Kendall statistic of the blocks' medians, or of their least
//   values, crosses a boundary that holds for every look at once (SequentialBoundary, at half of
//   1% for each series), and the verdict of the run so far, as Summarise gives it with the early
//   warm-up, is grows;
// - flat, only where the planned length is known: even the largest slope that a confidence
//   sequence of the Theil–Sen slope still allows (95%, for the medians and for the least values),
//   kept up from the window's start to the planned end, stays under the least growth, and the
//   window holds what the verdict needs (10 samples, 10 s);
// - the run's answer is grows once a judged metric grows, and flat once every judged metric is
//   flat; until then it is deciding.
// Under no trend, the blocks' sequential ranks are independent and uniform, so the
// Mann–Kendall statistic is a sum of independent, bounded, symmetric steps; each step is
// sub-Gaussian with its own variance as proxy, and a one-sided normal mixture of the
// exponential supermartingales (Robbins; Howard, Ramdas, McAuliffe and Sekhon 2021) bounds the
// chance that it is ever crossed by alpha (Ville's inequality).

// At most this many blocks are looked at; a run longer still is answered at its end. The
// recorder's longest run, 500 samples, never needs them.
constexpr int kMostLooks = 250;

// The warm-up that early answers leave out, in seconds: --warmup's seconds, or its share of the
// planned span where that is known, or kUnplannedWarmupS.
constexpr double kUnplannedWarmupS = 24;
double EarlyWarmupS(const AnalysisOptions& options, double plannedSpanS);

// The least S that a one-sided normal mixture, of precision rho, of the Mann–Kendall
// supermartingales calls an upward trend at level alpha when S has the variance variance under
// no trend: where 2 sqrt(rho / (v + rho)) exp(S^2 / (2 (v + rho))) Phi(S / sqrt(v + rho)) reaches
// 1 / alpha. The chance that S_k ever reaches it, over every k, is at most alpha.
double SequentialBoundary(double variance, double alpha, double rho);

// The sequential Mann–Kendall statistic of values that come one at a time. Ties are broken by
// a fixed pseudo-random order, so that the sequential ranks stay uniform under no trend.
class SequentialTrend {
 public:
  // Adds the next value.
  void Add(double value);
  double S() const { return s; }
  double Variance() const { return variance; }
  size_t Count() const { return values.size(); }

 private:
  std::vector<double> values;
  double s = 0;
  double variance = 0;
};

// The upper end of a confidence sequence of the Theil–Sen slope of blocks (x, y), at level
// alpha: the slope that sequential Kendall tests of y - slope x reject as too high, the least
// over every look so far. +infinity while too few blocks bound it.
class SlopeUpperSequence {
 public:
  // Looks again, with every block so far.
  void Look(const std::vector<double>& x, const std::vector<double>& y, double alpha, double rho);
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
  // NaN when unknown, and then no run is called flat early.
  EarlyJudge(const AnalysisOptions& options, double plannedSpanS);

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

  // The summary of run, read whole now (ended, or stopped): the verdict at its end, with the
  // early warm-up, and each metric decided early in its early answer. Marked as followed.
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

  void CloseBlock(const Run& run, size_t end);
  void Look(const Run& run, size_t end);
  bool Lasted(double onsetS, double nowS) const;

  AnalysisOptions options;
  double plannedSpanS;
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
  double startS = 0;
};
