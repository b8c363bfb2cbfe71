#include "report/analysis/statistics.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <functional>
#include <limits>
#include <utility>

namespace {

constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();

// Orders a and b, the lesser first, without a branch: two conditions, not one that a swap hangs
// on, so that they compile to minsd and maxsd on x86 (a branch would go either way as often as
// random values do). Two values that compare equal come out as the second, which is the same
// value but for the sign of a zero, or a NaN; no series holds either.
inline void CompareExchange(double& a, double& b) {
  const double low = a < b ? a : b;
  const double high = a > b ? a : b;
  a = low;
  b = high;
}

// One comparator of a sorting network: the places that it orders.
struct Comparator {
  uint8_t a;
  uint8_t b;
};

// Batcher's odd-even merge sort (Knuth, TAOCP 3, 5.3.4) for a number of places: that of the next
// power of two, less every comparator that reaches a place from there on. Infinity in those
// places would never move, since a comparator sends the greater value to the higher place, so
// they would order nothing. The comparators in the order that they apply, and their count.
template <typename Visit>
constexpr void ForEachComparator(size_t places, Visit&& visit) {
  size_t n = 1;
  while (n < places) {
    n *= 2;
  }
  for (size_t p = 1; p < n; p *= 2) {
    for (size_t k = p; k >= 1; k /= 2) {
      for (size_t j = k % p; j + k < n; j += 2 * k) {
        for (size_t i = 0; i < k; ++i) {
          if ((i + j) / (p * 2) == (i + j + k) / (p * 2) && i + j + k < places) {
            visit(i + j, i + j + k);
          }
        }
      }
    }
  }
}
constexpr size_t ComparatorCount(size_t places) {
  size_t count = 0;
  ForEachComparator(places, [&](size_t, size_t) { ++count; });
  return count;
}
template <size_t N>
constexpr std::array<Comparator, ComparatorCount(N)> MakeNetwork() {
  std::array<Comparator, ComparatorCount(N)> network{};
  size_t at = 0;
  ForEachComparator(N, [&](size_t a, size_t b) {
    network[at++] = {static_cast<uint8_t>(a), static_cast<uint8_t>(b)};
  });
  return network;
}
template <size_t N>
constexpr std::array<Comparator, ComparatorCount(N)> kNetwork = MakeNetwork<N>();

// The network of N places applied to values, every comparator at a place known to the compiler.
template <size_t N, size_t... I>
void ApplyNetwork(double* values, std::index_sequence<I...>) {
  static_cast<void>(values);  // one place or none has no comparators
  (CompareExchange(values[kNetwork<N>[I].a], values[kNetwork<N>[I].b]), ...);
}

// The most values that SortFew sorts.
constexpr std::ptrdiff_t kFew = 32;

// The places that n values are sorted in: n itself up to 16, and above that n rounded up to a
// multiple of 4, the rest filled with infinity, which sorts after every value but NaN, so that
// fewer networks are compiled.
constexpr size_t PlacesFor(size_t n) { return n <= 16 ? n : (n + 3) / 4 * 4; }

// Sorts the n values at values into the PlacesFor(n) places at sorted. The values are copied a
// place at a time: a call of memcpy costs more than a few of them.
template <size_t n>
void SortExactly(const double* values, double* sorted) {
  constexpr size_t kPlaces = PlacesFor(n);
  for (size_t i = 0; i < kPlaces; ++i) {
    sorted[i] = i < n ? values[i] : std::numeric_limits<double>::infinity();
  }
  ApplyNetwork<kPlaces>(sorted, std::make_index_sequence<ComparatorCount(kPlaces)>());
}

using SortOfSize = void (*)(const double* values, double* sorted);
template <size_t... N>
constexpr std::array<SortOfSize, sizeof...(N)> MakeSorts(std::index_sequence<N...>) {
  return {{&SortExactly<N>...}};
}
// SortExactly for each n from 0 to kFew.
constexpr std::array<SortOfSize, static_cast<size_t>(kFew) + 1> kSorts =
    MakeSorts(std::make_index_sequence<static_cast<size_t>(kFew) + 1>());

// Sorts up to kFew values into sorted, which has room for kFew, without a branch on them: a
// block of samples, or what a selection has left, whose order random values would make a sort
// by comparisons mispredict half the time.
void SortFewInto(const double* values, size_t n, double* sorted) { kSorts[n](values, sorted); }

// Sorts up to kFew values in place, as SortFewInto.
void SortFew(double* first, double* last) {
  const auto n = static_cast<size_t>(last - first);
  if (n <= 1) {
    return;
  }
  std::array<double, kFew> sorted;
  SortFewInto(first, n, sorted.data());
  for (size_t i = 0; i < n; ++i) {
    first[i] = sorted[i];
  }
}

// Moves the values of [first, last) that keep(value) holds for to its front, without a branch on
// them, and returns where they end.
template <typename Keep>
double* PartitionBy(double* first, double* last, Keep keep) {
  double* kept = first;
  for (double* p = first; p < last; ++p) {
    const double value = *p;
    *p = *kept;
    *kept = value;
    kept += keep(value);
  }
  return kept;
}

// Puts the value that belongs at kth in sorted order there, the smaller ones before it and the
// others after, as std::nth_element does, in a fraction of its time. Each round partitions by
// the median of a few values spread over the range, by what lies below it, and only where
// nothing does, by what equals it; the last few values are sorted. After more rounds than
// balanced splits need it hands over to std::nth_element, so that no order of the values makes
// it quadratic.
void Select(double* first, double* last, double* kth) {
  // One value throughout, as a thread count that never changes gives: nothing to move.
  if (std::adjacent_find(first, last, std::not_equal_to<>()) == last) {
    return;
  }
  int rounds = 4;
  for (std::ptrdiff_t n = last - first; n > 1; n /= 2) {
    rounds += 2;
  }
  while (last - first > kFew) {
    if (rounds-- == 0) {
      std::nth_element(first, kth, last);
      return;
    }
    const std::ptrdiff_t n = last - first;
    std::array<double, 5> spread = {first[0], first[n / 4], first[n / 2], first[n - 1 - n / 4],
                                    last[-1]};
    SortExactly<5>(spread.data(), spread.data());
    const double pivot = spread[2];
    double* less = PartitionBy(first, last, [pivot](double value) { return value < pivot; });
    if (kth < less) {
      last = less;
      continue;
    }
    if (less > first) {
      first = less;
      continue;
    }
    // No value below the pivot: it is the least, and those equal to it go first.
    double* equal = PartitionBy(less, last, [pivot](double value) { return !(pivot < value); });
    if (kth < equal) {
      return;
    }
    first = equal;
  }
  SortFew(first, last);
}

// The median of [first, last) once Select has put the value of rank n / 2 in its place, which
// it leaves so.
double MedianOfPlaced(const double* first, const double* last) {
  const std::ptrdiff_t n = last - first;
  const double* middle = first + n / 2;
  if (n % 2 == 1) {
    return *middle;
  }
  // The other middle value is the greatest of the lower half, which Select left below.
  const double below = *std::max_element(first, middle);
  return below + (*middle - below) / 2;
}

// The median of [first, last), reordering it.
double MedianInPlace(double* first, double* last) {
  if (first == last) {
    return kNaN;
  }
  Select(first, last, first + (last - first) / 2);
  return MedianOfPlaced(first, last);
}

// The median of [first, last) in order, as MedianInPlace gives it.
double MedianOfSorted(const double* first, const double* last) {
  const std::ptrdiff_t n = last - first;
  if (n == 0) {
    return kNaN;
  }
  const double middle = first[n / 2];
  if (n % 2 == 1) {
    return middle;
  }
  const double below = first[n / 2 - 1];
  return below + (middle - below) / 2;
}

int Sign(double value) { return (value > 0) - (value < 0); }

// t (t - 1) (2t + 5): eighteen times the variance of the Mann–Kendall S of t values, and what
// each group of t equal values takes from it.
double TieTerm(double t) { return t * (t - 1) * (2 * t + 5); }

// What the groups of equal values among the n values of sorted take from that variance.
double TiedShareOfSorted(const double* sorted, size_t n) {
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

// What the groups of equal values among the first n take from that variance.
double TiedShare(const std::vector<double>& values, size_t n) {
  const double* first = values.data();
  if (std::is_sorted(first, first + n)) {  // times mostly are
    return TiedShareOfSorted(first, n);
  }
  if (n <= static_cast<size_t>(kFew)) {
    // The Mann-Kendall test of a series and Sen's interval of its slope ask for the same values'
    // share: each thread keeps the last.
    struct Kept {
      size_t n = 0;
      std::array<double, kFew> values;
      double share = 0;
    };
    thread_local Kept kept;
    if (kept.n == n && std::memcmp(kept.values.data(), first, n * sizeof(double)) == 0) {
      return kept.share;
    }
    std::array<double, kFew> sorted;
    SortFewInto(first, n, sorted.data());
    kept.n = n;
    std::copy(first, first + n, kept.values.begin());
    kept.share = TiedShareOfSorted(sorted.data(), n);
    return kept.share;
  }
  std::vector<double> sorted(first, first + n);
  std::sort(sorted.begin(), sorted.end());
  return TiedShareOfSorted(sorted.data(), n);
}

// Writes the slopes between all pairs of the n points whose x differ to slopes, pair (i, j) for
// i < j in the order of i and then j, and returns how many; slopes has room for n (n - 1) / 2.
size_t PairwiseSlopesInto(const double* x, const double* y, size_t n, double* slopes) {
  bool rising = true;
  for (size_t i = 1; i < n; ++i) {
    rising = rising && x[i - 1] < x[i];
  }
  size_t count = 0;
  if (rising) {
    // Times that all differ, as a series' blocks do: every pair has a slope, and the loop no
    // branch, so that the divisions go several at a time.
    for (size_t i = 0; i + 1 < n; ++i) {
      const double xi = x[i];
      const double yi = y[i];
      double* out = slopes + count;
      for (size_t j = i + 1; j < n; ++j) {
        out[j - i - 1] = (y[j] - yi) / (x[j] - xi);
      }
      count += n - (i + 1);
    }
    return count;
  }
  for (size_t i = 0; i < n; ++i) {
    for (size_t j = i + 1; j < n; ++j) {
      if (x[j] != x[i]) {
        slopes[count++] = (y[j] - y[i]) / (x[j] - x[i]);
      }
    }
  }
  return count;
}

// The slopes between all pairs of points whose x differ.
std::vector<double> PairwiseSlopes(const std::vector<double>& x, const std::vector<double>& y) {
  const size_t n = std::min(x.size(), y.size());
  std::vector<double> slopes(n < 2 ? 0 : n * (n - 1) / 2);
  slopes.resize(PairwiseSlopesInto(x.data(), y.data(), n, slopes.data()));
  return slopes;
}

// The most points whose slopes a thread keeps: a window's blocks.
constexpr size_t kKeptPoints = 32;

// The pairwise slopes of the last series of up to kKeptPoints points whose Theil–Sen slope or
// interval this thread was asked for. A summary asks for the slope of a series and then for Sen's
// interval of the same one, which rank the same slopes: the second finds them computed, and
// ordered around their median, so that each of its ranks is selected among half of them.
struct KeptSlopes {
  size_t points = 0;  // 0 when none are kept
  std::array<double, kKeptPoints> x;
  std::array<double, kKeptPoints> y;
  size_t count = 0;
  std::array<double, kKeptPoints*(kKeptPoints - 1) / 2> slopes;
  bool aroundMedian = false;  // the median's rank holds its value, with none greater before it
};
thread_local KeptSlopes keptSlopes;

// This thread's kept slopes of the first n points, computed unless they are those of the same
// points; nullptr for fewer than two points or more than it keeps.
KeptSlopes* SlopesOf(const std::vector<double>& x, const std::vector<double>& y, size_t n) {
  if (n < 2 || n > kKeptPoints) {
    return nullptr;
  }
  KeptSlopes& kept = keptSlopes;
  const size_t bytes = n * sizeof(double);
  if (kept.points == n && std::memcmp(kept.x.data(), x.data(), bytes) == 0 &&
      std::memcmp(kept.y.data(), y.data(), bytes) == 0) {
    return &kept;
  }
  std::copy(x.begin(), x.begin() + static_cast<std::ptrdiff_t>(n), kept.x.begin());
  std::copy(y.begin(), y.begin() + static_cast<std::ptrdiff_t>(n), kept.y.begin());
  kept.points = n;
  kept.count = PairwiseSlopesInto(x.data(), y.data(), n, kept.slopes.data());
  kept.aroundMedian = false;
  return &kept;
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
    if (end - begin <= static_cast<size_t>(kFew)) {
      // Sorted, a small block gives its floor, peak and median at once.
      std::array<double, kFew> sorted;
      SortFewInto(y.data() + begin, end - begin, sorted.data());
      blocks.low.push_back(sorted[0]);
      blocks.high.push_back(sorted[end - begin - 1]);
      blocks.y.push_back(MedianOfSorted(sorted.data(), sorted.data() + (end - begin)));
      continue;
    }
    values.assign(y.begin() + static_cast<std::ptrdiff_t>(begin),
                  y.begin() + static_cast<std::ptrdiff_t>(end));
    double* first = values.data();
    double* last = first + values.size();
    const auto [least, greatest] = std::minmax_element(first, last);
    blocks.low.push_back(*least);
    blocks.high.push_back(*greatest);
    blocks.y.push_back(MedianInPlace(first, last));
  }
  return blocks;
}

double BothNormalTails(double z) { return std::erfc(z / std::sqrt(2.0)); }

double UpperNormalTail(double z) { return 0.5 * BothNormalTails(z); }

double TheilSenSlope(const std::vector<double>& x, const std::vector<double>& y) {
  if (KeptSlopes* kept = SlopesOf(x, y, std::min(x.size(), y.size()))) {
    double* first = kept->slopes.data();
    double* last = first + kept->count;
    if (kept->count == 0) {
      return kNaN;
    }
    if (!kept->aroundMedian) {
      Select(first, last, first + kept->count / 2);
      kept->aroundMedian = true;
    }
    return MedianOfPlaced(first, last);
  }
  std::vector<double> slopes = PairwiseSlopes(x, y);
  return MedianInPlace(slopes.data(), slopes.data() + slopes.size());
}

SlopeInterval TheilSenInterval(const std::vector<double>& x, const std::vector<double>& y,
                               double z) {
  const size_t n = std::min(x.size(), y.size());
  KeptSlopes* kept = SlopesOf(x, y, n);
  std::vector<double> own;
  if (kept == nullptr) {
    own = PairwiseSlopes(x, y);
  }
  double* first = kept != nullptr ? kept->slopes.data() : own.data();
  double* last = first + (kept != nullptr ? kept->count : own.size());
  if (first == last) {
    return {kNaN, kNaN};
  }
  const double variance = TieTerm(static_cast<double>(n)) - TiedShare(x, n) - TiedShare(y, n);
  const double spread = z * std::sqrt(std::max(variance, 0.0) / 18);
  const auto count = static_cast<double>(last - first);
  // nearbyint rounds half to even, as the ranks are rounded in the reference figures.
  const auto low = static_cast<long long>(std::nearbyint((count - spread) / 2)) - 1;
  const auto high = static_cast<long long>(std::nearbyint((count + spread) / 2));
  const auto greatest = static_cast<long long>(last - first) - 1;
  double* lowRank = first + static_cast<std::ptrdiff_t>(std::clamp(low, 0LL, greatest));
  double* highRank = first + static_cast<std::ptrdiff_t>(std::clamp(high, 0LL, greatest));
  if (kept != nullptr && kept->aroundMedian) {
    // Each rank among the slopes on its side of the median, which stays in its place.
    double* middle = first + (last - first) / 2;
    for (double* rank : {lowRank, highRank}) {
      if (rank < middle) {
        Select(first, middle, rank);
      } else if (rank > middle) {
        Select(middle + 1, last, rank);
      }
    }
    return {*lowRank, *highRank};
  }
  // Two selections instead of sorting all the slopes: the second among those above the first.
  Select(first, last, lowRank);
  Select(lowRank, last, highRank);
  if (kept != nullptr) {
    kept->aroundMedian = false;
  }
  return {*lowRank, *highRank};
}

double TheilSenIntercept(const std::vector<double>& x, const std::vector<double>& y, double slope) {
  const size_t n = std::min(x.size(), y.size());
  if (std::isnan(slope)) {
    return kNaN;  // every intercept is
  }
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
  // The sign of y[j] - y[i] by comparisons, counted in a double, which holds every count exactly
  // and lets the loop make several comparisons at a time.
  double s = 0;
  for (size_t i = 0; i < n; ++i) {
    const double yi = y[i];
    double later = 0;
    for (size_t j = i + 1; j < n; ++j) {
      later += (y[j] > yi ? 1.0 : 0.0) - (y[j] < yi ? 1.0 : 0.0);
    }
    s += later;
  }
  test.s = s;

  test.variance = (TieTerm(static_cast<double>(n)) - TiedShare(y, n)) / 18;

  // Without ties s moves in steps of 2; the continuity correction takes half a step toward 0.
  if (s != 0 && test.variance > 0) {
    test.z = (test.s - Sign(test.s)) / std::sqrt(test.variance);
  }
  test.p = UpperNormalTail(test.z);
  return test;
}
