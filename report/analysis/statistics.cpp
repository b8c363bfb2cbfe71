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

// t (t - 1) (2t + 5): eighteen times the variance of the Mann–Kendall S of t values, and what
// each group of t equal values takes from it.
double TieTerm(double t) { return t * (t - 1) * (2 * t + 5); }

// What the groups of equal values among the first n take from that variance.
double TiedShare(const std::vector<double>& values, size_t n) {
  std::vector<double> sorted(values.begin(), values.begin() + static_cast<std::ptrdiff_t>(n));
  if (!std::is_sorted(sorted.begin(), sorted.end())) {  // times mostly are
    std::sort(sorted.begin(), sorted.end());
  }
  double share = 0;
  for (size_t i = 0; i < n;) {
    size_t j = i + 1;
    while (j < n && sorted[j] == sorted[i]) {
      ++j;
    }
    share += TieTerm(static_cast<double>(j - i));
    i = j;
  }
  return share;
}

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

// Running sums over the points [begin, end) of u = x - centreX, v = y - centreY and of their
// squares and products, from which the least squares of a line through any consecutive of them
// follow in a few operations. The centre keeps the squares' digits: each caller takes its own,
// and with it the rounding of every figure that follows. Indices count from begin.
class PrefixMoments {
 public:
  PrefixMoments(const std::vector<double>& x, const std::vector<double>& y, size_t begin,
                size_t end, double centreX, double centreY)
      : su(end - begin + 1, 0.0),
        sv(end - begin + 1, 0.0),
        suu(end - begin + 1, 0.0),
        svv(end - begin + 1, 0.0),
        suv(end - begin + 1, 0.0) {
    for (size_t i = 0; i < end - begin; ++i) {
      const double u = x[begin + i] - centreX;
      const double v = y[begin + i] - centreY;
      su[i + 1] = su[i] + u;
      sv[i + 1] = sv[i] + v;
      suu[i + 1] = suu[i] + u * u;
      svv[i + 1] = svv[i] + v * v;
      suv[i + 1] = suv[i] + u * v;
    }
  }

  // The sums of u and of v over the points [a, b).
  double SumU(size_t a, size_t b) const { return su[b] - su[a]; }
  double SumV(size_t a, size_t b) const { return sv[b] - sv[a]; }

  // The squared deviations of u and of v from their means over [a, b), and the products of the
  // two: what a least-squares line through those points is made of.
  struct Spread {
    double uu;
    double vv;
    double uv;
  };
  Spread SpreadOf(size_t a, size_t b) const {
    const auto count = static_cast<double>(b - a);
    const double u = su[b] - su[a];
    const double v = sv[b] - sv[a];
    return {suu[b] - suu[a] - u * u / count, svv[b] - svv[a] - v * v / count,
            suv[b] - suv[a] - u * v / count};
  }

  // The squared error of the least-squares line through the points [a, b), never below 0.
  double Error(size_t a, size_t b) const {
    const Spread spread = SpreadOf(a, b);
    return std::max(spread.vv - (spread.uu > 0 ? spread.uv * spread.uv / spread.uu : 0.0), 0.0);
  }

 private:
  std::vector<double> su;
  std::vector<double> sv;
  std::vector<double> suu;
  std::vector<double> svv;
  std::vector<double> suv;
};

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
  blocks.low.reserve(count);
  blocks.high.reserve(count);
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
    const auto [least, greatest] = std::minmax_element(values.begin(), values.end());
    blocks.low.push_back(*least);
    blocks.high.push_back(*greatest);
    blocks.y.push_back(MedianInPlace(values.data(), values.data() + values.size()));
  }
  return blocks;
}

double BothNormalTails(double z) { return std::erfc(z / std::sqrt(2.0)); }

double UpperNormalTail(double z) { return 0.5 * BothNormalTails(z); }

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
  const double variance = TieTerm(static_cast<double>(n)) - TiedShare(x, n) - TiedShare(y, n);
  const double spread = z * std::sqrt(std::max(variance, 0.0) / 18);
  const auto count = static_cast<double>(slopes.size());
  // nearbyint rounds half to even, as the ranks are rounded in the reference figures.
  const auto low = static_cast<long long>(std::nearbyint((count - spread) / 2)) - 1;
  const auto high = static_cast<long long>(std::nearbyint((count + spread) / 2));
  const auto last = static_cast<long long>(slopes.size()) - 1;
  // Two selections instead of sorting all the slopes: the second among those above the first.
  const auto lowRank = static_cast<std::ptrdiff_t>(std::clamp(low, 0LL, last));
  const auto highRank = static_cast<std::ptrdiff_t>(std::clamp(high, 0LL, last));
  Select(slopes.data(), slopes.data() + slopes.size(), slopes.data() + lowRank);
  Select(slopes.data() + lowRank, slopes.data() + slopes.size(), slopes.data() + highRank);
  return {slopes[static_cast<size_t>(lowRank)], slopes[static_cast<size_t>(highRank)]};
}

double TheilSenIntercept(const std::vector<double>& x, const std::vector<double>& y, double slope) {
  const size_t n = std::min(x.size(), y.size());
  std::vector<double> intercepts(n);
  for (size_t i = 0; i < n; ++i) {
    intercepts[i] = y[i] - slope * x[i];
  }
  return MedianInPlace(intercepts.data(), intercepts.data() + intercepts.size());
}

std::vector<LineSegment> FitSegments(const std::vector<double>& x, const std::vector<double>& y,
                                     double resolution, int maxBreaks, int minPoints) {
  const size_t n = std::min(x.size(), y.size());
  if (n == 0) {
    return {};
  }
  // The sums about the means, so that the squares keep their digits.
  double meanX = 0;
  double meanY = 0;
  for (size_t i = 0; i < n; ++i) {
    meanX += x[i] / static_cast<double>(n);
    meanY += y[i] / static_cast<double>(n);
  }
  const PrefixMoments moments(x, y, 0, n, meanX, meanY);

  const auto least = static_cast<size_t>(std::max(minPoints, 1));
  const size_t most =
      n < 2 * least ? 0 : std::min(static_cast<size_t>(std::max(maxBreaks, 0)), n / least - 1);
  constexpr double kInfinity = std::numeric_limits<double>::infinity();
  // cost[k][e]: the least squared error of the first e points in k + 1 segments, and start[k][e]
  // where the last of them starts.
  std::vector<std::vector<double>> cost(most + 1, std::vector<double>(n + 1, kInfinity));
  std::vector<std::vector<size_t>> start(most + 1, std::vector<size_t>(n + 1, 0));
  for (size_t e = std::min(least, n); e <= n; ++e) {
    cost[0][e] = moments.Error(0, e);
  }
  for (size_t k = 1; k <= most; ++k) {
    for (size_t e = (k + 1) * least; e <= n; ++e) {
      for (size_t s = k * least; s + least <= e; ++s) {
        const double total = cost[k - 1][s] + moments.Error(s, e);
        if (total < cost[k][e]) {
          cost[k][e] = total;
          start[k][e] = s;
        }
      }
    }
  }
  const auto points = static_cast<double>(n);
  const double floor = points * resolution * resolution;
  size_t breaks = 0;
  double best = kInfinity;
  for (size_t k = 0; k <= most; ++k) {
    const double criterion = points * std::log(std::max(cost[k][n], floor) / points) +
                             (3 * static_cast<double>(k) + 2) * std::log(points);
    // A criterion lower by a hair's breadth is no reason for another break.
    if (criterion < best - 1e-9) {
      best = criterion;
      breaks = k;
    }
  }

  std::vector<LineSegment> segments(breaks + 1);
  size_t end = n;
  for (size_t k = breaks + 1; k-- > 0;) {
    const size_t begin = k == 0 ? 0 : start[k][end];
    const PrefixMoments::Spread spread = moments.SpreadOf(begin, end);
    const auto count = static_cast<double>(end - begin);
    const double slope = spread.uu > 0 ? spread.uv / spread.uu : 0;
    const double centreX = meanX + moments.SumU(begin, end) / count;
    const double centreY = meanY + moments.SumV(begin, end) / count;
    segments[k] = {begin, end, centreY - slope * centreX, slope};
    end = begin;
  }
  return segments;
}

size_t BestCut(const std::vector<double>& x, const std::vector<double>& y, size_t begin, size_t lo,
               size_t hi, size_t end) {
  // The sums about the first point, so that the squares keep their digits.
  const size_t count = end - begin;
  const PrefixMoments moments(x, y, begin, end, count > 0 ? x[begin] : 0, count > 0 ? y[begin] : 0);
  // A line through fewer than two points fits them exactly.
  const auto Error = [&](size_t a, size_t b) { return b - a < 2 ? 0.0 : moments.Error(a, b); };
  size_t best = lo;
  double least = std::numeric_limits<double>::infinity();
  for (size_t cut = lo; cut <= hi; ++cut) {
    const double total = Error(0, cut - begin) + Error(cut - begin, count);
    if (total < least) {
      least = total;
      best = cut;
    }
  }
  return best;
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

  test.variance = (TieTerm(static_cast<double>(n)) - TiedShare(y, n)) / 18;

  // Without ties s moves in steps of 2; the continuity correction takes half a step toward 0.
  if (s != 0 && test.variance > 0) {
    test.z = (test.s - Sign(test.s)) / std::sqrt(test.variance);
  }
  test.p = UpperNormalTail(test.z);
  return test;
}
