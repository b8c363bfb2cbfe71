#include "report/analysis/rank_tests.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <limits>

namespace {

constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();

std::vector<double> Sorted(std::vector<double> values) {
  std::sort(values.begin(), values.end());
  return values;
}

// The sum of t^3 - t over the groups of t equal values of sorted.
double TieTerm(const std::vector<double>& sorted) {
  double term = 0;
  for (size_t i = 0; i < sorted.size();) {
    size_t j = i + 1;
    while (j < sorted.size() && sorted[j] == sorted[i]) {
      ++j;
    }
    const auto t = static_cast<double>(j - i);
    term += t * t * t - t;
    i = j;
  }
  return term;
}

// Both groups' values in order.
std::vector<double> Pooled(const std::vector<double>& a, const std::vector<double>& b) {
  std::vector<double> pooled(a);
  pooled.insert(pooled.end(), b.begin(), b.end());
  return Sorted(std::move(pooled));
}

// U of the candidate against the sorted baseline.
double UStatistic(const std::vector<double>& sortedBaseline, const std::vector<double>& candidate) {
  double u = 0;
  for (double c : candidate) {
    const auto below = std::lower_bound(sortedBaseline.begin(), sortedBaseline.end(), c);
    const auto notAbove = std::upper_bound(below, sortedBaseline.end(), c);
    u += static_cast<double>(below - sortedBaseline.begin()) +
         static_cast<double>(notAbove - below) / 2;
  }
  return u;
}

bool UsesExactDistribution(size_t n, size_t m, const std::vector<double>& pooled) {
  return static_cast<double>(n) * static_cast<double>(m) <= kExactPairs &&
         std::adjacent_find(pooled.begin(), pooled.end()) == pooled.end();
}

// How many of the C(n + m, n) orders of two groups without ties give U = 0, 1, ..., n m: the
// coefficients of the Gaussian binomial [n + m, n] in q, built up as the product over i of
// (1 - q^(m + i)) / (1 - q^i). After each factor they are those of [m + i, i], all positive;
// only sums and differences of whole numbers are formed, exact up to 2^53.
std::vector<double> UFrequencies(int n, int m) {
  if (n > m) {
    std::swap(n, m);
  }
  std::vector<double> counts(static_cast<size_t>(n) * static_cast<size_t>(m) + 1, 0.0);
  counts[0] = 1;
  for (int i = 1; i <= n; ++i) {
    const auto degree = static_cast<size_t>(i) * static_cast<size_t>(m);
    const auto factor = static_cast<size_t>(m + i);
    for (size_t k = degree; k >= factor; --k) {
      counts[k] -= counts[k - factor];
    }
    for (size_t k = static_cast<size_t>(i); k <= degree; ++k) {
      counts[k] += counts[k - static_cast<size_t>(i)];
    }
  }
  return counts;
}

// The standard normal quantile of 1 - tail, for 0 < tail < 1/2, by bisection on erfc.
double UpperNormalQuantile(double tail) {
  double low = 0;
  double high = 40;
  for (int i = 0; i < 200 && high - low > 1e-15; ++i) {
    const double middle = (low + high) / 2;
    (0.5 * std::erfc(middle / std::sqrt(2.0)) > tail ? low : high) = middle;
  }
  return (low + high) / 2;
}

// Doubles as integers of the same order, so that a bisection between two doubles ends, after
// at most 64 steps, on one of them exactly.
int64_t OrderedKey(double value) {
  int64_t bits = 0;
  std::memcpy(&bits, &value, sizeof bits);
  return bits >= 0 ? bits : std::numeric_limits<int64_t>::min() - bits;
}
double FromOrderedKey(int64_t key) {
  const int64_t bits = key >= 0 ? key : std::numeric_limits<int64_t>::min() - key;
  double value = 0;
  std::memcpy(&value, &bits, sizeof value);
  return value;
}

// The difference c - b of rank k (from 1) among all pairs of the sorted groups, without forming
// the n m differences: the least t for which at least k differences are at most t, found by
// bisection, each step counting the differences up to t in one pass over both groups.
double DifferenceOfRank(const std::vector<double>& b, const std::vector<double>& c, size_t k) {
  const auto AtMost = [&](double t) {
    size_t count = 0;
    size_t first = 0;  // the first b with c - b <= t, for the current c
    for (double value : c) {
      // c - b falls as b rises, and as c rises the first b that qualifies moves right.
      while (first < b.size() && !(value - b[first] <= t)) {
        ++first;
      }
      count += b.size() - first;
    }
    return count;
  };
  int64_t low = OrderedKey(c.front() - b.back());
  int64_t high = OrderedKey(c.back() - b.front());
  while (low < high) {
    // The keys of doubles of both signs lie further apart than int64_t reaches.
    const auto halfway = (static_cast<uint64_t>(high) - static_cast<uint64_t>(low)) / 2;
    const auto middle = static_cast<int64_t>(static_cast<uint64_t>(low) + halfway);
    if (AtMost(FromOrderedKey(middle)) >= k) {
      high = middle;
    } else {
      low = middle + 1;
    }
  }
  return FromOrderedKey(low);
}

}  // namespace

MannWhitney MannWhitneyU(const std::vector<double>& baseline,
                         const std::vector<double>& candidate) {
  MannWhitney test;
  const size_t n = baseline.size();
  const size_t m = candidate.size();
  if (n == 0 || m == 0) {
    return test;
  }
  test.u = UStatistic(Sorted(baseline), candidate);
  const double pairs = static_cast<double>(n) * static_cast<double>(m);
  const double uMax = std::max(test.u, pairs - test.u);
  const std::vector<double> pooled = Pooled(baseline, candidate);
  if (UsesExactDistribution(n, m, pooled)) {
    const std::vector<double> counts = UFrequencies(static_cast<int>(n), static_cast<int>(m));
    double total = 0;
    double atLeast = 0;
    for (size_t k = 0; k < counts.size(); ++k) {
      total += counts[k];
      atLeast += static_cast<double>(k) >= uMax ? counts[k] : 0;
    }
    test.exact = true;
    test.p = std::min(1.0, 2 * atLeast / total);
    return test;
  }
  const double all = static_cast<double>(n + m);
  const double variance = pairs / 12 * ((all + 1) - TieTerm(pooled) / (all * (all - 1)));
  if (!(variance > 0)) {
    return test;  // every value equal: nothing to tell them apart
  }
  const double z = (uMax - pairs / 2 - 0.5) / std::sqrt(variance);
  test.p = std::min(1.0, std::erfc(z / std::sqrt(2.0)));
  return test;
}

double SmallestMannWhitneyP(int n, int m) {
  if (n <= 0 || m <= 0) {
    return 1;
  }
  // 1 / C(n + m, n), multiplied up factor by factor, so that it stays within range.
  double p = 1;
  const int small = std::min(n, m);
  const int large = std::max(n, m);
  for (int i = 1; i <= small; ++i) {
    p *= static_cast<double>(i) / static_cast<double>(large + i);
  }
  return std::min(1.0, 2 * p);
}

Shift HodgesLehmannShift(const std::vector<double>& baseline, const std::vector<double>& candidate,
                         double confidence) {
  Shift shift{kNaN, kNaN, kNaN};
  const size_t n = baseline.size();
  const size_t m = candidate.size();
  if (n == 0 || m == 0) {
    return shift;
  }
  const std::vector<double> b = Sorted(baseline);
  const std::vector<double> c = Sorted(candidate);
  const size_t pairs = n * m;
  shift.estimate =
      pairs % 2 == 1
          ? DifferenceOfRank(b, c, pairs / 2 + 1)
          : (DifferenceOfRank(b, c, pairs / 2) + DifferenceOfRank(b, c, pairs / 2 + 1)) / 2;
  const double tail = (1 - confidence) / 2;
  double k = 0;
  if (UsesExactDistribution(n, m, Pooled(baseline, candidate))) {
    const std::vector<double> counts = UFrequencies(static_cast<int>(n), static_cast<int>(m));
    double total = 0;
    for (double count : counts) {
      total += count;
    }
    double below = 0;
    while (k < static_cast<double>(counts.size())) {
      below += counts[static_cast<size_t>(k)];
      if (below / total >= tail) {
        break;
      }
      ++k;
    }
  } else {
    const auto pairCount = static_cast<double>(pairs);
    const double sd = std::sqrt(pairCount * static_cast<double>(n + m + 1) / 12);
    k = std::round(pairCount / 2 - UpperNormalQuantile(tail) * sd);
  }
  if (k < 1) {
    return shift;
  }
  const auto rank = static_cast<size_t>(k);
  shift.low = DifferenceOfRank(b, c, rank);
  shift.high = DifferenceOfRank(b, c, pairs + 1 - rank);
  return shift;
}

MedianBounds MedianInterval(std::vector<double> values, double confidence) {
  const size_t n = values.size();
  const double tail = (1 - confidence) / 2;
  // P(Binomial(n, 1/2) = j), from its logarithm, summed until it passes the tail.
  const auto count = static_cast<double>(n);
  const double logAll = count * std::log(2.0);
  double below = 0;
  size_t k = 0;
  for (size_t j = 0; j < n; ++j) {
    const auto jj = static_cast<double>(j);
    below += std::exp(std::lgamma(count + 1) - std::lgamma(jj + 1) - std::lgamma(count - jj + 1) -
                      logAll);
    if (below > tail) {
      break;
    }
    k = j + 1;
  }
  if (k == 0 || 2 * k > n + 1) {
    return {kNaN, kNaN};
  }
  std::sort(values.begin(), values.end());
  return {values[k - 1], values[n - k]};
}
