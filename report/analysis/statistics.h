#pragma once

#include <vector>

// Robust trend statistics: pure functions of arrays of numbers, without units. A series is a
// pair of arrays of the same length, times x (non-decreasing, as samples come) and values y.

// The middle value, or the mean of the two middle values; NaN for no values.
double Median(std::vector<double> values);

// A series reduced to the medians of its blocks.
struct BlockSeries {
  std::vector<double> x;  // each block's time: the median of its points' times
  std::vector<double> y;  // each block's value: the median of its points' values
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
