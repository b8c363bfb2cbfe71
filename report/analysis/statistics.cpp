#include "report/analysis/statistics.h"

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <limits>
#include <utility>

namespace {

constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();

// Moves the values below pivot to the front of [first, last) and those equal to it next, and
// returns where each of the two ends. Every value is moved without a branch on it: random samples
// would mispredict such a branch half the time.
std::pair<double*, double*> Partition(double* first, double* last, double pivot) {
  double* less = first;
  for (double* p = first; p < last; ++p) {
    const double value = *p;
    *p = *less;
    *less = value;
    less += value < pivot;
  }
  double* equal = less;
  for (double* p = less; p < last; ++p) {
    const double value = *p;
    *p = *equal;
    *equal = value;
    equal += !(pivot < value);
  }
  return {less, equal};
}

// The value of rank k (from 0) in [first, last), found by counting the smaller values of each:
// quadratic, but branch-free in its inner loop, and so the fastest way for a few values.
double RankValue(const double* first, const double* last, std::ptrdiff_t k) {
  for (const double* p = first; p < last; ++p) {
    std::ptrdiff_t less = 0;
    std::ptrdiff_t notGreater = 0;
    for (const double* q = first; q < last; ++q) {
      less += *q < *p;
      notGreater += *q <= *p;
    }
    if (less <= k && k < notGreater) {
      return *p;
    }
  }
  return *first;  // only for values that do not compare, such as NaN
}

// Puts the value that belongs at kth in sorted order there, the smaller ones before it and the
// others after, as std::nth_element does, in less than half its time on noisy series. After more
// rounds than balanced splits need it hands over to std::nth_element, so that no order of the
// values makes it quadratic.
void Select(double* first, double* last, double* kth) {
  constexpr std::ptrdiff_t kFew = 24;
  int rounds = 4;
  for (std::ptrdiff_t n = last - first; n > 1; n /= 2) {
    rounds += 2;
  }
  while (last - first > 1) {
    const bool few = last - first <= kFew;
    if (!few && rounds-- == 0) {
      std::nth_element(first, kth, last);
      return;
    }
    double pivot = 0;
    if (few) {
      pivot = RankValue(first, last, kth - first);
    } else {
      const double a = *first;
      const double b = first[(last - first) / 2];
      const double c = last[-1];
      pivot = std::max(std::min(a, b), std::min(std::max(a, b), c));
    }
    const auto [less, equal] = Partition(first, last, pivot);
    if (kth < less) {
      last = less;
    } else if (kth < equal) {
      return;
    } else {
      first = equal;
    }
  }
}

// The median of [first, last), reordering it.
double MedianInPlace(double* first, double* last) {
  const std::ptrdiff_t n = last - first;
  if (n == 0) {
    return kNaN;
  }
  double* middle = first + n / 2;
  Select(first, last, middle);
  if (n % 2 == 1) {
    return *middle;
  }
  // The other middle value is the greatest of the lower half, which Select left below.
  const double below = *std::max_element(first, middle);
  return below + (*middle - below) / 2;
}

int Sign(double value) { return (value > 0) - (value < 0); }

// The slopes between all pairs of points whose x differ.
std::vector<double> PairwiseSlopes(const std::vector<double>& x, const std::vector<double>& y) {
  const size_t n = std::min(x.size(), y.size());
  std::vector<double> slopes;
  slopes.reserve(n < 2 ? 0 : n * (n - 1) / 2);
  for (size_t i = 0; i < n; ++i) {
    for (size_t j = i + 1; j < n; ++j) {
      if (x[j] != x[i]) {
        slopes.push_back((y[j] - y[i]) / (x[j] - x[i]));
      }
    }
  }
  return slopes;
}

}  // namespace

double Median(std::vector<double> values) {
  return MedianInPlace(values.data(), values.data() + values.size());
}

BlockSeries BlockMedians(const std::vector<double>& x, const std::vector<double>& y,
                         int maxBlocks) {
  BlockSeries blocks;
  const size_t n = std::min(x.size(), y.size());
  const size_t count = std::min(n, static_cast<size_t>(std::max(maxBlocks, 1)));
  blocks.x.reserve(count);
  blocks.y.reserve(count);
  std::vector<double> values;
  for (size_t k = 0; k < count; ++k) {
    const size_t begin = k * n / count;
    const size_t end = (k + 1) * n / count;
    // The times are in order already: their median is in the middle.
    const size_t middle = begin + (end - begin) / 2;
    blocks.x.push_back((end - begin) % 2 == 1 ? x[middle]
                                              : x[middle - 1] + (x[middle] - x[middle - 1]) / 2);
    values.assign(y.begin() + static_cast<std::ptrdiff_t>(begin),
                  y.begin() + static_cast<std::ptrdiff_t>(end));
    blocks.y.push_back(MedianInPlace(values.data(), values.data() + values.size()));
  }
  return blocks;
}

double TheilSenSlope(const std::vector<double>& x, const std::vector<double>& y) {
  std::vector<double> slopes = PairwiseSlopes(x, y);
  return MedianInPlace(slopes.data(), slopes.data() + slopes.size());
}

SlopeInterval TheilSenInterval(const std::vector<double>& x, const std::vector<double>& y,
                               double z) {
  const size_t n = std::min(x.size(), y.size());
  std::vector<double> slopes = PairwiseSlopes(x, y);
  if (slopes.empty()) {
    return {kNaN, kNaN};
  }
  std::sort(slopes.begin(), slopes.end());
  const auto Term = [](double t) { return t * (t - 1) * (2 * t + 5); };
  double variance = Term(static_cast<double>(n));
  for (const std::vector<double>* values : {&x, &y}) {
    std::vector<double> sorted(values->begin(), values->begin() + static_cast<std::ptrdiff_t>(n));
    std::sort(sorted.begin(), sorted.end());
    for (size_t i = 0; i < n;) {
      size_t j = i + 1;
      while (j < n && sorted[j] == sorted[i]) {
        ++j;
      }
      variance -= Term(static_cast<double>(j - i));
      i = j;
    }
  }
  const double spread = z * std::sqrt(std::max(variance, 0.0) / 18);
  const auto count = static_cast<double>(slopes.size());
  // nearbyint rounds half to even, as the ranks are rounded in the reference figures.
  const auto low = static_cast<long long>(std::nearbyint((count - spread) / 2)) - 1;
  const auto high = static_cast<long long>(std::nearbyint((count + spread) / 2));
  const auto last = static_cast<long long>(slopes.size()) - 1;
  return {slopes[static_cast<size_t>(std::clamp(low, 0LL, last))],
          slopes[static_cast<size_t>(std::clamp(high, 0LL, last))]};
}

double TheilSenIntercept(const std::vector<double>& x, const std::vector<double>& y, double slope) {
  const size_t n = std::min(x.size(), y.size());
  std::vector<double> intercepts(n);
  for (size_t i = 0; i < n; ++i) {
    intercepts[i] = y[i] - slope * x[i];
  }
  return MedianInPlace(intercepts.data(), intercepts.data() + intercepts.size());
}

MannKendall MannKendallUpward(const std::vector<double>& y) {
  MannKendall test;
  const size_t n = y.size();
  long long s = 0;
  for (size_t i = 0; i < n; ++i) {
    for (size_t j = i + 1; j < n; ++j) {
      s += Sign(y[j] - y[i]);
    }
  }
  test.s = static_cast<double>(s);

  // Each group of t equal values removes t (t - 1) (2t + 5) from n (n - 1) (2n + 5).
  std::vector<double> sorted = y;
  std::sort(sorted.begin(), sorted.end());
  const auto Term = [](double t) { return t * (t - 1) * (2 * t + 5); };
  double variance = Term(static_cast<double>(n));
  for (size_t i = 0; i < n;) {
    size_t j = i + 1;
    while (j < n && sorted[j] == sorted[i]) {
      ++j;
    }
    variance -= Term(static_cast<double>(j - i));
    i = j;
  }
  test.variance = variance / 18;

  // Without ties s moves in steps of 2; the continuity correction takes half a step toward 0.
  if (s != 0 && test.variance > 0) {
    test.z = (test.s - Sign(test.s)) / std::sqrt(test.variance);
  }
  // 1 - Phi(z) would lose every digit beyond z of about 8; erfc keeps them.
  test.p = 0.5 * std::erfc(test.z / std::sqrt(2.0));
  return test;
}
