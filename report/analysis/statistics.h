#pragma once

#include <cstddef>
#include <vector>

// Robust trend statistics: pure functions of arrays of numbers, without units. A series is a
// pair of arrays of the same length, times x (non-decreasing, as samples come) and values y.

// The middle value, or the mean of the two middle values; NaN for no values.
double Median(std::vector<double> values);

// A series reduced to its blocks: the medians of each block's times and values, and its least
// and greatest value.
struct BlockSeries {
  std::vector<double> x;     // each block's time: the median of its points' times
  std::vector<double> y;     // each block's value: the median of its points' values
  std::vector<double> low;   // each block's floor: the least of its points' values
  std::vector<double> high;  // each block's peak: the greatest of its points' values
};

// The most blocks a series is cut into: enough for the trend tests, few enough that neighbouring
// samples, which move together, mostly fall into one block.
constexpr int kMaxBlocks = 30;

// Cuts n points into min(n, maxBlocks) blocks of consecutive points, by count, not by time:
// block k holds the points from floor(k n / B) up to floor((k + 1) n / B), so sizes differ by at
// most one and a gap in the series widens a block instead of emptying it. Empty for no points;
// x and y must have the same length.
BlockSeries BlockMedians(const std::vector<double>& x, const std::vector<double>& y,
                         int maxBlocks = kMaxBlocks);

// Theil–Sen slope: the median of the slopes between all pairs of points, in y per unit of x.
// Pairs with equal x are left out; NaN when no two x differ.
double TheilSenSlope(const std::vector<double>& x, const std::vector<double>& y);

// Sen's confidence interval of the Theil–Sen slope (Sen 1968, eq. 2.6): of the N pairwise slopes
// in order, those of rank (N - z sd) / 2 and (N + z sd) / 2, where sd is the square root of the
// Mann–Kendall variance less the share of tied x and of tied y, and z the standard normal
// quantile of the two-sided confidence (1.96 for 95%). Ranks are rounded to the nearest, ties
// to even. Both NaN when no two x differ.
struct SlopeInterval {
  double low;
  double high;
};
constexpr double kZ95 = 1.959963984540054;
SlopeInterval TheilSenInterval(const std::vector<double>& x, const std::vector<double>& y,
                               double z = kZ95);

// The intercept that goes with a slope: the median of y - slope x; NaN for no points.
double TheilSenIntercept(const std::vector<double>& x, const std::vector<double>& y, double slope);

// The chance that a standard normal value is z or more, for any z: the one-sided p of z. It comes
// from erfc, which keeps its digits far into the tail, where 1 - Phi(z) has none left beyond z
// of about 8.
double UpperNormalTail(double z);
// Twice that, erfc(z / sqrt 2): for z >= 0 the two-sided p of z.
double BothNormalTails(double z);

// One straight line of a segmented fit, over the points [begin, end): value = intercept + slope x.
struct LineSegment {
  size_t begin;
  size_t end;
  double intercept;
  double slope;
};

// The most breaks, and the fewest points of a segment, of FitSegments by default: enough pieces
// for a warm-up, a step and a late onset in one run, and enough points for each to be a line.
constexpr int kMaxBreaks = 4;
constexpr int kMinSegmentPoints = 3;

// Segmented least squares: the points cut into consecutive segments of at least minPoints
// points, each with its own least-squares line, so that the fit may jump from one to the next.
// For each number of breaks up to maxBreaks the cut with the least total squared error is found
// by dynamic programming (optimal partitioning: Auger and Lawrence 1989, "Algorithms for the
// optimal identification of segment neighborhoods"), and of those the Bayesian information
// criterion (Schwarz 1978) picks n ln(SSE / n) + (3k + 2) ln n, k the breaks, each of which adds
// an intercept, a slope and its place. Errors below resolution per point are not told apart: the
// SSE counts as at least n resolution^2, so that exact data do not ask for breaks without end.
// The segments in order, covering every point; empty for no points. x must be in order.
std::vector<LineSegment> FitSegments(const std::vector<double>& x, const std::vector<double>& y,
                                     double resolution, int maxBreaks = kMaxBreaks,
                                     int minPoints = kMinSegmentPoints);

// Where the points [begin, end) are best cut in two, for a cut whose first point of the second
// part lies in [lo, hi]: the cut with the least total squared error of the two least-squares
// lines, the first such on a tie. It places a break that FitSegments found between two blocks at
// one of their points. Requires begin <= lo <= hi <= end and x in order.
size_t BestCut(const std::vector<double>& x, const std::vector<double>& y, size_t begin, size_t lo,
               size_t hi, size_t end);

// The one-sided Mann–Kendall test for an upward trend of values in time order.
struct MannKendall {
  double s = 0;         // later-greater pairs minus later-smaller pairs
  double variance = 0;  // of s under no trend, less the share of tied values
  double z = 0;         // (s - 1) / sqrt(variance) for s > 0, (s + 1) / ... for s < 0, else 0
  double p = 0.5;       // P(Z >= z) under no trend, from the normal approximation
};

// Mann–Kendall on y, for any length (fewer than two values give s = 0 and p = 0.5). The p-value
// stays accurate far into the tail (1e-30 and below), so small ones can be told apart.
MannKendall MannKendallUpward(const std::vector<double>& y);
