#pragma once

#include <cstddef>
#include <vector>

// Rank statistics between two groups of values, a baseline and a candidate: pure functions of
// arrays of numbers, without units. Nothing is assumed of the values' distribution, only that
// the values of each group are independent of each other. Groups may come in any order; those
// that come sorted are not sorted again.

// The two-sided Mann–Whitney U test of whether the candidate's values tend to lie above or below
// the baseline's.
struct MannWhitney {
  double u = 0;        // pairs (baseline b, candidate c) with c > b, plus half of those with c = b
  double p = 1;        // two-sided; 1 when either group is empty or every value is equal
  bool exact = false;  // p from the exact distribution of U, not the normal approximation
};

// The exact distribution of U is used when no value occurs twice among both groups and the
// groups give at most this many pairs; otherwise the normal approximation, with its variance
// less the share of tied values and a continuity correction of 1/2, as scipy.stats.mannwhitneyu
// (method "exact" or "asymptotic") computes them.
constexpr double kExactPairs = 10000;
MannWhitney MannWhitneyU(const std::vector<double>& baseline, const std::vector<double>& candidate);

// The one-sided Mann–Whitney U test (Wilcoxon's rank-sum test) that the values of higher tend to
// be greater than those of lower: the normal approximation with the variance less the share of
// ties and a continuity correction of 1/2, as scipy.stats.mannwhitneyu(higher, lower,
// alternative="greater", method="asymptotic") computes it. 1 when either is empty or all the
// values are equal: nothing shows that one is greater.
double MannWhitneyGreater(const std::vector<double>& higher, const std::vector<double>& lower);

// The smallest two-sided p that the test can give for groups of n and m values: 2 / C(n + m, n),
// and 1 when either group is empty. Below the level of a test, the groups are large enough for
// it to find anything.
double SmallestMannWhitneyP(int n, int m);

// The Hodges–Lehmann shift of the candidate from the baseline: the median of the n m
// differences c - b over all pairs, with the distribution-free interval of Moses (Hollander and
// Wolfe 1999, section 4.3): the differences of rank k and n m + 1 - k. Where MannWhitneyU uses
// the exact distribution, k is the least count with P(U <= k) >= (1 - confidence) / 2, as R's
// wilcox.test takes it; otherwise the large-sample k = n m / 2 - z sqrt(n m (n + m + 1) / 12),
// rounded to the nearest. NaN for an empty group; both bounds NaN when the groups are too small
// for an interval of that confidence (k < 1).
struct Shift {
  double estimate;
  double low;
  double high;
};
constexpr double kConfidence95 = 0.95;
Shift HodgesLehmannShift(const std::vector<double>& baseline, const std::vector<double>& candidate,
                         double confidence = kConfidence95);

// The distribution-free interval of the median of values (Conover 1999, section 3.2): the order
// statistics of rank k and n + 1 - k, with k the largest rank for which P(Binomial(n, 1/2) < k)
// is at most (1 - confidence) / 2; beyond kExactBinomial values, from the binomial's normal
// approximation with a continuity correction, at most one rank wider. Both NaN when n is too
// small for it (under 6 for 95%).
constexpr size_t kExactBinomial = 1000;
struct MedianBounds {
  double low;
  double high;
};
MedianBounds MedianInterval(std::vector<double> values, double confidence = kConfidence95);
