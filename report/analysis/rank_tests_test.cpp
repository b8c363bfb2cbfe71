#include "report/analysis/rank_tests.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <random>
#include <vector>

// The figures were computed once with Debian's python3-scipy 1.10.1 and python3-numpy 1.24:
// U and p by scipy.stats.mannwhitneyu(candidate, baseline, method="exact" or "asymptotic");
// the shift as numpy.median of numpy.subtract.outer(candidate, baseline); the exact k of the
// interval by counting U over every order of the pooled values (itertools.combinations), the
// large-sample k from scipy.stats.norm.ppf(0.975); the median's k from scipy.stats.binom.cdf.

namespace {

std::vector<double> Series(int n, double (*value)(int)) {
  std::vector<double> values;
  for (int i = 0; i < n; ++i) {
    values.push_back(value(i));
  }
  return values;
}

// Sizes in whole pages of 4 KiB, as memory is counted: block medians of them tie often.
std::vector<double> Pages(const std::vector<int>& pages) {
  std::vector<double> values;
  for (int count : pages) {
    values.push_back(4096.0 * count);
  }
  return values;
}

TEST(MannWhitneyTest, AgreesWithScipy) {
  struct Case {
    const char* name;
    std::vector<double> baseline;
    std::vector<double> candidate;
    double u;
    double p;
    bool exact;
  };
  const Case cases[] = {
      {"small, without ties",
       {12.1, 15.3, 9.8, 11.0, 13.7},
       {14.2, 16.9, 15.5, 18.1, 13.9, 17.4},
       28,
       0.017316017316017316,
       true},
      {"one baseline value", {3}, {1, 2, 4, 5, 6, 7, 8}, 5, 0.75, true},
      {"eight wholly above eight", Series(8, [](int i) { return 1.0 * i; }),
       Series(8, [](int i) { return i + 100.0; }), 64, 0.0001554001554001554, true},
      {"30 and 30, exact", Series(30, [](int i) { return i * 1.5; }),
       Series(30, [](int i) { return i * 1.5 + 7.25; }), 575, 0.06539911471328003, true},
      // Pages, as block medians of memory are: many ties.
      {"ties", Pages({100, 101, 101, 102, 100, 103, 101, 100, 102, 101, 104, 100}),
       Pages({101, 103, 104, 102, 105, 103, 104, 106, 103, 102}), 102.5, 0.004914122337947267,
       false},
      // 12,000 pairs: past the exact distribution.
      {"120 and 100, normal", Series(120, [](int i) { return (i * 37) % 101 + i / 1000.0; }),
       Series(100, [](int j) { return (j * 53) % 97 + 12.0005 + j / 1000.0; }), 7116,
       0.017650607580336538, false},
      {"every value equal", {5, 5, 5, 5}, {5, 5, 5, 5, 5, 5}, 12, 1.0, false},
  };
  for (const Case& c : cases) {
    const MannWhitney test = MannWhitneyU(c.baseline, c.candidate);
    EXPECT_DOUBLE_EQ(test.u, c.u) << c.name;
    EXPECT_NEAR(test.p, c.p, c.p * 1e-9) << c.name;
    EXPECT_EQ(test.exact, c.exact) << c.name;
    // Swapping the groups changes U into its complement, and p not at all.
    const MannWhitney swapped = MannWhitneyU(c.candidate, c.baseline);
    EXPECT_DOUBLE_EQ(swapped.u, static_cast<double>(c.baseline.size() * c.candidate.size()) - c.u)
        << c.name;
    EXPECT_NEAR(swapped.p, test.p, test.p * 1e-12) << c.name;
  }
  EXPECT_EQ(MannWhitneyU({}, {1, 2}).p, 1.0);
}

TEST(MannWhitneyTest, OneSidedAgreesWithScipy) {
  struct Case {
    std::vector<double> higher;
    std::vector<double> lower;
    double p;
  };
  // scipy.stats.mannwhitneyu(higher, lower, alternative="greater", method="asymptotic") 1.10.1.
  const Case cases[] = {
      {{5, 6, 7, 8, 9}, {1, 2, 3, 4}, 0.009982226652608022},
      {{3, 4, 4, 5, 6, 6}, {1, 3, 4, 4, 2, 5, 2}, 0.034297470257639684},  // ties across both
      {{1, 2, 3}, {4, 5, 6}, 0.9854518341293739},
      {{2, 2, 2}, {2, 2}, 1},  // all equal
      {{2}, {}, 1},
  };
  for (const Case& c : cases) {
    EXPECT_NEAR(MannWhitneyGreater(c.higher, c.lower), c.p, 1e-12)
        << ::testing::PrintToString(c.higher) << " over " << ::testing::PrintToString(c.lower);
  }
}

TEST(MannWhitneyTest, SmallestP) {
  EXPECT_DOUBLE_EQ(SmallestMannWhitneyP(1, 1), 1.0);
  EXPECT_DOUBLE_EQ(SmallestMannWhitneyP(3, 3), 0.1);        // 2 / 20
  EXPECT_DOUBLE_EQ(SmallestMannWhitneyP(4, 4), 2.0 / 70);   // the least below 0.05
  EXPECT_DOUBLE_EQ(SmallestMannWhitneyP(1, 39), 0.05);      // one run against 39: not below
  EXPECT_DOUBLE_EQ(SmallestMannWhitneyP(40, 1), 2.0 / 41);  // against 40: below
  EXPECT_DOUBLE_EQ(SmallestMannWhitneyP(0, 5), 1.0);
  EXPECT_LT(SmallestMannWhitneyP(30, 30), 1e-16);
  // The test reaches its smallest p when the groups lie wholly apart.
  EXPECT_DOUBLE_EQ(MannWhitneyU({1, 2, 3, 4}, {5, 6, 7, 8}).p, SmallestMannWhitneyP(4, 4));
}

TEST(HodgesLehmannTest, ShiftAndInterval) {
  struct Case {
    const char* name;
    std::vector<double> baseline;
    std::vector<double> candidate;
    Shift shift;
  };
  const double nan = std::nan("");
  const Case cases[] = {
      // Exact k = 4 of 30 differences.
      {"small, without ties",
       {12.1, 15.3, 9.8, 11.0, 13.7},
       {14.2, 16.9, 15.5, 18.1, 13.9, 17.4},
       {3.55, 0.20000000000000107, 7.099999999999998}},
      // P(U = 0) is 1/8: no 95% interval from 7 differences.
      {"one baseline value", {3}, {1, 2, 4, 5, 6, 7, 8}, {2, nan, nan}},
      {"eight wholly above eight",
       Series(8, [](int i) { return 1.0 * i; }),
       Series(8, [](int i) { return i + 100.0; }),
       {100, 97, 103}},
      // Large-sample k = 30 of 120 differences.
      {"ties",
       Pages({100, 101, 101, 102, 100, 103, 101, 100, 102, 101, 104, 100}),
       Pages({101, 103, 104, 102, 105, 103, 104, 106, 103, 102}),
       {8192, 4096, 12288}},
      // Large-sample k = 5079 of 12,000.
      {"120 and 100, normal",
       Series(120, [](int i) { return (i * 37) % 101 + i / 1000.0; }),
       Series(100, [](int j) { return (j * 53) % 97 + 12.0005 + j / 1000.0; }),
       {9.969000000000005, 1.9725000000000037, 17.9635}},
  };
  for (const Case& c : cases) {
    const Shift shift = HodgesLehmannShift(c.baseline, c.candidate);
    EXPECT_NEAR(shift.estimate, c.shift.estimate, 1e-9) << c.name;
    if (std::isnan(c.shift.low)) {
      EXPECT_TRUE(std::isnan(shift.low) && std::isnan(shift.high)) << c.name;
    } else {
      EXPECT_NEAR(shift.low, c.shift.low, 1e-9) << c.name;
      EXPECT_NEAR(shift.high, c.shift.high, 1e-9) << c.name;
    }
  }
  EXPECT_TRUE(std::isnan(HodgesLehmannShift({}, {1}).estimate));
}

TEST(HodgesLehmannTest, AgreesWithEveryDifferenceSorted) {
  // The selection by rank finds the same differences as sorting all of them: over whole pages
  // (its bisection over halves) and over any doubles (over every double), with and without ties.
  std::mt19937_64 random(11);
  for (int pattern = 0; pattern < 4; ++pattern) {
    std::vector<double> baseline;
    std::vector<double> candidate;
    for (size_t i = 0; i < 300; ++i) {
      const double value = static_cast<double>(random() % 100000);
      const double values[] = {4096 * std::floor(value / 1000), value / 7, value + 0.5,
                               -value * 1e-3};
      (i % 3 == 0 ? candidate : baseline).push_back(values[pattern] + (i % 3 == 0 ? 40960 : 0));
    }
    std::vector<double> differences;
    for (double c : candidate) {
      for (double b : baseline) {
        differences.push_back(c - b);
      }
    }
    std::sort(differences.begin(), differences.end());
    const size_t pairs = differences.size();  // 100 x 200
    const Shift shift = HodgesLehmannShift(baseline, candidate);
    EXPECT_DOUBLE_EQ(shift.estimate, (differences[pairs / 2 - 1] + differences[pairs / 2]) / 2)
        << "pattern " << pattern;
    // 20,000 pairs take the large-sample rank: k = round(10000 - 1.96 sqrt(20000 301 / 12)).
    const auto k =
        static_cast<size_t>(std::round(10000 - 1.959963984540054 * std::sqrt(20000 * 301.0 / 12)));
    EXPECT_EQ(shift.low, differences[k - 1]) << "pattern " << pattern;
    EXPECT_EQ(shift.high, differences[pairs - k]) << "pattern " << pattern;
  }
}

TEST(MedianIntervalTest, OrderStatisticsOfTheBinomial) {
  // Ranks k = 0 (none), 1, 2, 10, 41 and 469 for n = 5, 6, 10, 30, 101 and 1000: covering 96.9%,
  // 97.9%, 95.7%, 95.4% and 95.1%; for 5000, past the exact sum, the normal approximation gives
  // scipy's exact 2431.
  const auto Values = [](int n) {
    return Series(n, [](int i) { return (i * 7 % 11) + i * 0.01; });
  };
  struct Case {
    int n;
    int k;
  };
  for (const Case& c : {Case{5, 0}, Case{6, 1}, Case{10, 2}, Case{30, 10}, Case{101, 41},
                        Case{1000, 469}, Case{5000, 2431}}) {
    std::vector<double> sorted = Values(c.n);
    std::sort(sorted.begin(), sorted.end());
    const MedianBounds bounds = MedianInterval(Values(c.n));
    if (c.k == 0) {
      EXPECT_TRUE(std::isnan(bounds.low) && std::isnan(bounds.high)) << c.n;
      continue;
    }
    EXPECT_EQ(bounds.low, sorted[static_cast<size_t>(c.k - 1)]) << c.n;
    EXPECT_EQ(bounds.high, sorted[static_cast<size_t>(c.n - c.k)]) << c.n;
  }
  // Far more values than the binomial's terms stay within range for.
  const MedianBounds wide = MedianInterval(Series(60001, [](int i) { return 1.0 * i; }));
  EXPECT_LT(wide.low, 30000);
  EXPECT_GT(wide.high, 30000);
  EXPECT_NEAR(wide.high - wide.low, 2 * 1.96 * std::sqrt(60001.0) / 2, 3);
}

}  // namespace
