#include "report/analysis/rank_tests.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <limits>
#include <utility>

#include "report/analysis/statistics.h"

namespace {

constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();

// The values in order; groups that come sorted (as a caller that tests one pair of groups in
// several ways sorts them once) are taken as they are.
std::vector<double> Sorted(std::vector<double> values) {
  if (!std::is_sorted(values.begin(), values.end())) {
    std::sort(values.begin(), values.end());
  }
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
  if (std::is_sorted(a.begin(), a.end()) && std::is_sorted(b.begin(), b.end())) {
    std::vector<double> pooled(a.size() + b.size());
    std::merge(a.begin(), a.end(), b.begin(), b.end(), pooled.begin());
    return pooled;
  }
  std::vector<double> pooled(a);
  pooled.insert(pooled.end(), b.begin(), b.end());
  return Sorted(std::move(pooled));
}

// U of the candidate against the sorted baseline: for a sorted candidate in one pass over both,
// as in a merge; otherwise by a search for each candidate value.
double UStatistic(const std::vector<double>& sortedBaseline, const std::vector<double>& candidate) {
  const auto begin = sortedBaseline.begin();
  const auto end = sortedBaseline.end();
  double u = 0;
  if (std::is_sorted(candidate.begin(), candidate.end())) {
    auto below = begin;
    auto notAbove = begin;
    for (double c : candidate) {
      while (below != end && *below < c) {
        ++below;
      }
      notAbove = std::max(notAbove, below);
      while (notAbove != end && !(c < *notAbove)) {
        ++notAbove;
      }
      u += static_cast<double>(below - begin) + static_cast<double>(notAbove - below) / 2;
    }
    return u;
  }
  for (double c : candidate) {
    const auto below = std::lower_bound(begin, end, c);
    const auto notAbove = std::upper_bound(below, end, c);
    u += static_cast<double>(below - begin) + static_cast<double>(notAbove - below) / 2;
  }
  return u;
}

// The variance of U for groups of n and m values under no difference, less the share of the
// tied values among pooled, both groups' values in order.
double UVariance(size_t n, size_t m, const std::vector<double>& pooled) {
  const double pairs = static_cast<double>(n) * static_cast<double>(m);
  const double all = static_cast<double>(n + m);
  return pairs / 12 * ((all + 1) - TieTerm(pooled) / (all * (all - 1)));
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

// The standard normal quantile of 1 - tail, for 0 < tail < 1/2, by bisection on the tail.
double UpperNormalQuantile(double tail) {
  double low = 0;
  double high = 40;
  for (int i = 0; i < 200 && high - low > 1e-15; ++i) {
    const double middle = (low + high) / 2;
    (UpperNormalTail(middle) > tail ? low : high) = middle;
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

// Whether every value is a multiple of 1/2 well within the doubles' whole numbers, as sizes,
// counts and their medians are: their differences are then exact, and a bisection over the
// multiples of 1/2 between the least and the greatest needs far fewer steps than one over every
// double between them.
bool InHalves(const std::vector<double>& values) {
  return std::all_of(values.begin(), values.end(), [](double value) {
    return std::fabs(value) < 0x1p50 && std::nearbyint(2 * value) == 2 * value;
  });
}

// The differences c - b between two sorted groups, by rank, without forming all n m of them.
class PairDifferences {
 public:
  PairDifferences(const std::vector<double>& sortedB, const std::vector<double>& sortedC)
      : b(sortedB), c(sortedC), halves(InHalves(sortedB) && InHalves(sortedC)) {}

  // The difference of rank k, from 1: the least t that at least k differences are at most. Over
  // the multiples of 1/2, where the counts grow as smoothly as a distribution does, each other
  // step aims where the counts at both ends say the rank lies, and the steps between halve;
  // over every double, each step halves.
  double OfRank(uint64_t k) const {
    const double least = c.front() - b.back();
    const double greatest = c.back() - b.front();
    if (!halves) {
      int64_t low = OrderedKey(least);
      int64_t high = OrderedKey(greatest);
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
    // In halves: the search of OfRanks, one step at a time.
    Search search = Start(k);
    while (!search.Done()) {
      Take(search, AtMost(Probe(search)));
    }
    return Answer(search);
  }

  // Whether both groups hold multiples of 1/2 only, as OfRanks needs.
  bool Halves() const { return halves; }

  // The differences of three ranks, each as OfRank gives it, for groups in halves: the three
  // searches take their steps side by side, and each step counts for all three in one pass over
  // the groups, whose loads and additions overlap where a single pass waits for each load in
  // turn.
  std::array<double, 3> OfRanks(const std::array<uint64_t, 3>& ks) const {
    std::array<Search, 3> searches = {Start(ks[0]), Start(ks[1]), Start(ks[2])};
    for (;;) {
      std::array<Pass, 3> passes;
      bool any = false;
      for (size_t s = 0; s < 3; ++s) {
        any = any || !searches[s].Done();
      }
      if (!any) {
        break;
      }
      // A search that is done counts again where it stands, and ignores the count.
      for (size_t s = 0; s < 3; ++s) {
        passes[s].t = searches[s].Done() ? Answer(searches[s]) : Probe(searches[s]);
      }
      CountAll(passes);
      for (size_t s = 0; s < 3; ++s) {
        if (!searches[s].Done()) {
          Take(searches[s], passes[s].count);
        }
      }
    }
    return {Answer(searches[0]), Answer(searches[1]), Answer(searches[2])};
  }

  // How many differences are at most t, in one pass over both groups as in a merge: c - b
  // falls as b rises, and a b too small for one c is too small for every later one. The loop
  // takes no branch on the values, which a merge of noise would mispredict half the time.
  uint64_t AtMost(double t) const {
    Pass pass;
    pass.t = t;
    Finish(pass);
    return pass.count;
  }

  // A search for the difference of rank k over the multiples of 1/2, in twice their values: the
  // answer lies in [low, high]; fewer than k differences are below low, and at least k are at
  // most high. Each other step aims where the counts at both ends say the rank lies.
  struct Search {
    uint64_t k = 0;
    int64_t low = 0;
    int64_t high = 0;
    uint64_t belowLow = 0;
    uint64_t atMostHigh = 0;
    bool aim = true;
    int64_t middle = 0;  // of the step under way

    bool Done() const { return low >= high; }
  };
  Search Start(uint64_t k) const {
    Search search;
    search.k = k;
    search.low = static_cast<int64_t>(2 * (c.front() - b.back()));
    search.high = static_cast<int64_t>(2 * (c.back() - b.front()));
    search.atMostHigh = uint64_t{b.size()} * c.size();
    return search;
  }
  // The difference at which the next step counts.
  double Probe(Search& search) const {
    const int64_t low = search.low;
    const int64_t high = search.high;
    int64_t middle = low + (high - low) / 2;
    if (search.aim && search.atMostHigh > search.belowLow) {
      const double share = static_cast<double>(search.k - search.belowLow) /
                           static_cast<double>(search.atMostHigh - search.belowLow);
      middle = low + static_cast<int64_t>(share * static_cast<double>(high - low));
      middle = std::clamp(middle, low, high - 1);
    }
    search.middle = middle;
    return static_cast<double>(middle) / 2;
  }
  // The step's count of the differences at most its probe.
  void Take(Search& search, uint64_t count) const {
    if (count >= search.k) {
      search.high = search.middle;
      search.atMostHigh = count;
    } else {
      search.low = search.middle + 1;
      search.belowLow = count;
    }
    search.aim = !search.aim;
  }
  double Answer(const Search& search) const { return static_cast<double>(search.low) / 2; }

  // A pass of AtMost, which may stop and go on: where it stands in both groups, and its count.
  struct Pass {
    double t = 0;
    size_t i = 0;
    size_t j = 0;
    uint64_t count = 0;
  };
  void Step(Pass& pass, size_t n) const {
    // 1 when b[i] is too small for c[j], else 0: then every b from i on counts for it.
    const auto tooFar = static_cast<size_t>(c[pass.j] - b[pass.i] > pass.t);
    pass.count += (n - pass.i) & (tooFar - 1);
    pass.i += tooFar;
    pass.j += 1 - tooFar;
  }
  void Finish(Pass& pass) const {
    const size_t n = b.size();
    const size_t m = c.size();
    while (pass.i < n && pass.j < m) {
      Step(pass, n);
    }
  }
  // Three passes side by side while none has ended, then each to its end.
  void CountAll(std::array<Pass, 3>& passes) const {
    const size_t n = b.size();
    const size_t m = c.size();
    Pass& p0 = passes[0];
    Pass& p1 = passes[1];
    Pass& p2 = passes[2];
    while (p0.i < n && p0.j < m && p1.i < n && p1.j < m && p2.i < n && p2.j < m) {
      Step(p0, n);
      Step(p1, n);
      Step(p2, n);
    }
    for (Pass& pass : passes) {
      Finish(pass);
    }
  }

  // The least difference above value; infinity where none is.
  double Above(double value) const {
    double least = std::numeric_limits<double>::infinity();
    size_t i = 0;
    for (double cj : c) {
      while (i < b.size() && cj - b[i] > value) {
        ++i;
      }
      if (i > 0) {
        least = std::min(least, cj - b[i - 1]);
      }
    }
    return least;
  }

 private:
  const std::vector<double>& b;
  const std::vector<double>& c;
  bool halves;
};

// The rank k of Moses' interval of the shift between the sorted groups b and c, of n and m
// values, for a tail of each side (HodgesLehmannShift); under 1 where the groups are too small.
double LowerRankOfShift(size_t n, size_t m, const std::vector<double>& b,
                        const std::vector<double>& c, double tail) {
  double k = 0;
  if (UsesExactDistribution(n, m, Pooled(b, c))) {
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
    const auto pairCount = static_cast<double>(uint64_t{n} * m);
    const double sd = std::sqrt(pairCount * static_cast<double>(n + m + 1) / 12);
    k = std::round(pairCount / 2 - UpperNormalQuantile(tail) * sd);
  }
  return k;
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
  const double variance = UVariance(n, m, pooled);
  if (!(variance > 0)) {
    return test;  // every value equal: nothing to tell them apart
  }
  const double z = (uMax - pairs / 2 - 0.5) / std::sqrt(variance);
  test.p = std::min(1.0, BothNormalTails(z));
  return test;
}

double MannWhitneyGreater(const std::vector<double>& higher, const std::vector<double>& lower) {
  if (higher.empty() || lower.empty()) {
    return 1;
  }
  const double u = UStatistic(Sorted(lower), higher);
  const double pairs = static_cast<double>(higher.size()) * static_cast<double>(lower.size());
  const double variance = UVariance(lower.size(), higher.size(), Pooled(lower, higher));
  if (!(variance > 0)) {
    return 1;
  }
  const double z = (u - pairs / 2 - 0.5) / std::sqrt(variance);
  return UpperNormalTail(z);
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
  const PairDifferences differences(b, c);
  // 64 bits: a 32-bit size_t does not hold the pairs of two groups of 70,000.
  const uint64_t pairs = uint64_t{n} * m;
  const double tail = (1 - confidence) / 2;
  const double k = LowerRankOfShift(n, m, b, c, tail);
  double middle = 0;
  if (k >= 1 && differences.Halves()) {
    // The three ranks side by side.
    const auto rank = static_cast<uint64_t>(k);
    const std::array<double, 3> ranks =
        differences.OfRanks({pairs / 2 + pairs % 2, rank, pairs + 1 - rank});
    middle = ranks[0];
    shift.low = ranks[1];
    shift.high = ranks[2];
  } else {
    middle = differences.OfRank(pairs / 2 + pairs % 2);
    if (k >= 1) {
      const auto rank = static_cast<uint64_t>(k);
      shift.low = differences.OfRank(rank);
      shift.high = differences.OfRank(pairs + 1 - rank);
    }
  }
  if (pairs % 2 == 1) {
    shift.estimate = middle;
  } else {
    // The next difference in order is an equal one or the least above.
    const double next = differences.AtMost(middle) > pairs / 2 ? middle : differences.Above(middle);
    shift.estimate = middle + (next - middle) / 2;
  }
  return shift;
}

MedianBounds MedianInterval(std::vector<double> values, double confidence) {
  const size_t n = values.size();
  const double tail = (1 - confidence) / 2;
  size_t k = 0;
  if (n <= kExactBinomial) {
    // P(Binomial(n, 1/2) = j) from 2^-n up, factor by factor, summed until it passes the tail.
    double term = std::ldexp(1.0, -static_cast<int>(n));
    double below = 0;
    for (size_t j = 0; j < n; ++j) {
      below += term;
      if (below > tail) {
        break;
      }
      k = j + 1;
      term *= static_cast<double>(n - j) / static_cast<double>(j + 1);
    }
  } else {
    const auto count = static_cast<double>(n);
    k = static_cast<size_t>(
        std::floor(count / 2 + 0.5 - UpperNormalQuantile(tail) * std::sqrt(count) / 2));
  }
  if (k == 0 || 2 * k > n + 1) {
    return {kNaN, kNaN};
  }
  const std::vector<double> sorted = Sorted(std::move(values));
  return {sorted[k - 1], sorted[n - k]};
}
