#include "report/analysis/statistics.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <random>
#include <vector>

// Where a figure is not a hand calculation, it was computed once with numpy 1.24 (Debian's
// python3-numpy): slopes as numpy.median over numpy.triu_indices pairs, S from numpy.sign of all
// differences, ties from numpy.unique counts and p as 0.5 * math.erfc(z / sqrt(2)).

namespace {

std::vector<double> Range(int n, double first = 0, double step = 1) {
  std::vector<double> values;
  for (int i = 0; i < n; ++i) {
    values.push_back(first + step * i);
  }
  return values;
}

TEST(MedianTest, KnownValues) {
  struct Case {
    std::vector<double> values;
    double median;
  };
  const Case cases[] = {
      {{7}, 7},          {{3, 1, 2}, 2},        {{4, 1, 3, 2}, 2.5},
      {{5, 5, 1, 5}, 5}, {{-2, -8, 10, 0}, -1}, {{1e18, 1e18 + 4096}, 1e18 + 2048},
  };
  for (const Case& c : cases) {
    EXPECT_DOUBLE_EQ(Median(c.values), c.median) << ::testing::PrintToString(c.values);
  }
  EXPECT_TRUE(std::isnan(Median({})));
}

TEST(MedianTest, AgreesWithSortingOnAnyOrderOfValues) {
  // The selection behind every median partitions without branches and hands over to
  // std::nth_element on unlucky pivots: orders that stress either, with and without ties.
  std::mt19937_64 random(7);
  // Every size up to 40 meets its own sorting network, and past 32 the first round of selection.
  std::vector<int> sizes = {435, 500, 4097};
  for (int n = 1; n <= 40; ++n) {
    sizes.push_back(n);
  }
  for (const int n : sizes) {
    for (int pattern = 0; pattern < 7; ++pattern) {
      std::vector<double> values;
      for (int i = 0; i < n; ++i) {
        const double noise = static_cast<double>(random() % 1000);
        const double patterns[] = {
            noise,                                      // random
            static_cast<double>(random() % 3),          // three values, ties everywhere
            static_cast<double>(i),                     // sorted
            static_cast<double>(n - i),                 // reversed
            5,                                          // all equal
            static_cast<double>(std::min(i, n - i)),    // organ pipe
            static_cast<double>(i % 7) * 4096 + noise,  // sawtooth
        };
        values.push_back(patterns[pattern]);
      }
      std::vector<double> sorted = values;
      std::sort(sorted.begin(), sorted.end());
      const size_t half = sorted.size() / 2;
      const double expected = n % 2 == 1 ? sorted[half] : (sorted[half - 1] + sorted[half]) / 2;
      EXPECT_EQ(Median(values), expected) << "n " << n << ", pattern " << pattern;
    }
  }
}

TEST(BlockMediansTest, BlocksOfConsecutivePoints) {
  struct Case {
    const char* name;
    std::vector<double> x;
    std::vector<double> y;
    int maxBlocks;
    BlockSeries blocks;
  };
  const Case cases[] = {
      {"no points", {}, {}, 30, {{}, {}, {}, {}}},
      {"fewer points than blocks: each its own",
       {0, 1, 2},
       {5, 3, 4},
       30,
       {{0, 1, 2}, {5, 3, 4}, {5, 3, 4}, {5, 3, 4}}},
      // Blocks [0, 2), [2, 4), [4, 7): the sizes differ by at most one, the larger last.
      {"7 points into 3 blocks",
       {0, 1, 2, 3, 4, 5, 6},
       {9, 1, 5, 5, 2, 8, 3},
       3,
       {{0.5, 2.5, 5}, {5, 5, 3}, {1, 5, 2}, {9, 5, 8}}},
      // A gap between 1 and 10 widens the second block; its time is the median of its times.
      {"a gap in time",
       {0, 1, 10, 11},
       {1, 2, 3, 100},
       2,
       {{0.5, 10.5}, {1.5, 51.5}, {1, 3}, {2, 100}}},
  };
  for (const Case& c : cases) {
    const BlockSeries blocks = BlockMedians(c.x, c.y, c.maxBlocks);
    EXPECT_EQ(blocks.x, c.blocks.x) << c.name;
    EXPECT_EQ(blocks.y, c.blocks.y) << c.name;
    EXPECT_EQ(blocks.low, c.blocks.low) << c.name;
    EXPECT_EQ(blocks.high, c.blocks.high) << c.name;
  }
}

TEST(BlockMediansTest, AtMostThirtyBlocksWhoseSizesDifferByOne) {
  // 500 samples, the most that one perfwatch run takes: blocks of 16 or 17.
  const std::vector<double> x = Range(500);
  const BlockSeries blocks = BlockMedians(x, x);
  ASSERT_EQ(blocks.x.size(), 30u);
  EXPECT_DOUBLE_EQ(blocks.x.front(), 7.5);  // points 0 to 15
  EXPECT_DOUBLE_EQ(blocks.x.back(), 491);   // points 483 to 499
  EXPECT_EQ(blocks.x, blocks.y);
}

// y = (37 i mod 11) + i / 2 for i = 0..19: a rise under noise, with ties among the slopes.
std::vector<double> TwentyValues() {
  std::vector<double> twenty;
  for (int i = 0; i < 20; ++i) {
    twenty.push_back((i * 37 % 11) + 0.5 * i);
  }
  return twenty;
}

TEST(TheilSenTest, SlopeAndIntercept) {
  const std::vector<double> twenty = TwentyValues();
  struct Case {
    const char* name;
    std::vector<double> x;
    std::vector<double> y;
    double slope;
    double intercept;
  };
  const Case cases[] = {
      // By hand: the ten slopes sorted are -1, 0, 0, 1/3, 2/3, 3/4, 1, 1, 3/2, 2.
      {"five points", {1, 2, 3, 4, 5}, {2, 4, 5, 4, 5}, (2.0 / 3 + 3.0 / 4) / 2, 1.458333333333334},
      // The pair at x = 1 has no slope; the other five are -1, 1, 1, 2, 3.
      {"equal x values", {1, 1, 2, 3}, {1, 3, 2, 5}, 1, 1},
      // Ten of the fifteen slopes are exactly 2; the outlier's five cannot move the median.
      {"an outlier", {1, 2, 3, 4, 5, 6}, {2, 4, 6, 8, 10, 1000}, 2, 0},
      // numpy: x = 1.5 i, y = (37 i mod 11) + i / 2 for i = 0..19.
      {"twenty points", Range(20, 0, 1.5), twenty, 0.5555555555555556, 1.833333333333333},
      {"falling", {0, 10, 20}, {30, 20, 10}, -1, 30},
  };
  for (const Case& c : cases) {
    const double slope = TheilSenSlope(c.x, c.y);
    EXPECT_NEAR(slope, c.slope, 1e-12) << c.name;
    EXPECT_NEAR(TheilSenIntercept(c.x, c.y, slope), c.intercept, 1e-12) << c.name;
  }
}

TEST(TheilSenTest, SensIntervalOfTheSlope) {
  const std::vector<double> twenty = TwentyValues();
  struct Case {
    const char* name;
    std::vector<double> x;
    std::vector<double> y;
    double low;
    double high;
  };
  // scipy.stats.theilslopes(y, x, 0.95) 1.10.1, which computes Sen's interval with the same
  // ranks, ties in x and y left out of the variance.
  const Case cases[] = {
      {"five points", {1, 2, 3, 4, 5}, {2, 4, 5, 4, 5}, -1.0, 2.0},
      {"equal x values", {1, 1, 2, 3}, {1, 3, 2, 5}, -1.0, 3.0},
      {"twenty points", Range(20, 0, 1.5), twenty, 0.25, 0.5555555555555556},
      {"fourteen with ties",
       Range(14),
       {12.9, 14.8, 13.2, 15.7, 13.8, 15.6, 12.9, 11.0, 17.3, 15.9, 19.0, 18.3, 20.1, 21.7},
       0.3250000000000002,
       0.8666666666666666},
  };
  for (const Case& c : cases) {
    const SlopeInterval interval = TheilSenInterval(c.x, c.y);
    EXPECT_NEAR(interval.low, c.low, 1e-12) << c.name;
    EXPECT_NEAR(interval.high, c.high, 1e-12) << c.name;
  }
  EXPECT_TRUE(std::isnan(TheilSenInterval({4, 4}, {1, 2}).low));
}

TEST(TheilSenTest, NoSlopeWithoutTwoDistinctTimes) {
  EXPECT_TRUE(std::isnan(TheilSenSlope({}, {})));
  EXPECT_TRUE(std::isnan(TheilSenSlope({4}, {1})));
  EXPECT_TRUE(std::isnan(TheilSenSlope({4, 4, 4}, {1, 2, 3})));
  EXPECT_TRUE(std::isnan(TheilSenIntercept({}, {}, 1)));
}

TEST(FitSegmentsTest, KnownFits) {
  struct Line {
    size_t begin;
    size_t end;
    double intercept;
    double slope;
  };
  struct Case {
    const char* name;
    std::vector<double> x;
    std::vector<double> y;
    std::vector<Line> lines;
  };
  // From an exhaustive search of every cut into segments of 3 points or more with up to 4 breaks,
  // each line by numpy.polyfit(x, y, 1) (numpy 1.24), the number of breaks by the same criterion.
  const Case cases[] = {
      {"level, a step, a rise",
       Range(12),
       {5, 5.2, 4.9, 5.1, 9, 9.1, 8.9, 9.0, 10, 11, 12, 13.1},
       {{0, 4, 5.050000000000001, 0}, {4, 7, 9.250000000000005, -0.05}, {7, 12, 1.84, 1.02}}},
      {"a line with noise",
       Range(10, 0, 2),
       {1.0, 3.2, 4.9, 7.1, 9.0, 10.8, 13.1, 15.0, 16.9, 19.2},
       {{0, 10, 1.02, 1}}},
      // Exact: the resolution keeps the perfect fit from asking for more breaks.
      {"an exact step", Range(8), {2, 2, 2, 2, 7, 7, 7, 7}, {{0, 4, 2, 0}, {4, 8, 7, 0}}},
      {"too few points for two segments", Range(5), {1, 1, 9, 9, 9}, {{0, 5, 1, 2.4}}},
  };
  for (const Case& c : cases) {
    const std::vector<LineSegment> segments = FitSegments(c.x, c.y, 0.001);
    ASSERT_EQ(segments.size(), c.lines.size()) << c.name;
    for (size_t i = 0; i < segments.size(); ++i) {
      EXPECT_EQ(segments[i].begin, c.lines[i].begin) << c.name << ", segment " << i;
      EXPECT_EQ(segments[i].end, c.lines[i].end) << c.name << ", segment " << i;
      EXPECT_NEAR(segments[i].intercept, c.lines[i].intercept, 1e-9) << c.name << ", " << i;
      EXPECT_NEAR(segments[i].slope, c.lines[i].slope, 1e-9) << c.name << ", segment " << i;
    }
  }
  EXPECT_TRUE(FitSegments({}, {}, 0.001).empty());
}

TEST(MannKendallTest, KnownFigures) {
  struct Case {
    const char* name;
    std::vector<double> y;
    double s;
    double variance;
    double z;
    double p;
  };
  const Case cases[] = {
      // Published worked example with one pair of ties: "A Mann-Kendall Example ("By Hand")",
      // D. Little, College of the Holy Cross: S = 54, V = 14·13·33/18 - 2·1·9/18, Z = 2.9058,
      // p about .0018 (numpy: 0.001831361881441218).
      {"worked example",
       {12.9, 14.8, 13.2, 15.7, 13.8, 15.6, 12.9, 11.0, 17.3, 15.9, 19.0, 18.3, 20.1, 21.7},
       54,
       332.6666666666667,
       2.905836845996537,
       0.001831361881441218},
      // numpy: ties in groups of 2, 3, 2 and 2.
      {"several groups of ties",
       {1, 2, 2, 3, 3, 3, 4, 1, 5, 5},
       27,
       118.33333333333333,
       2.390120510839993,
       0.008421422597631246},
      {"falling", Range(10, 10, -1), -45, 125, -3.9354796403996297, 0.9999584846483368},
      // The tail: 1 - Phi(z) would give about 5e-15 with one good digit here, and 0 beyond.
      {"30 rising", Range(30), 435, 3141.6666666666665, 7.743007455519685, 4.8546172833542505e-15},
      {"60 rising", Range(60), 1770, 24583.333333333332, 11.282554705294634, 8.001500824177994e-30},
      {"all tied", {7, 7, 7, 7, 7, 7, 7, 7}, 0, 0, 0, 0.5},
      {"one value", {7}, 0, 0, 0, 0.5},
      {"no values", {}, 0, 0, 0, 0.5},
  };
  for (const Case& c : cases) {
    const MannKendall test = MannKendallUpward(c.y);
    EXPECT_EQ(test.s, c.s) << c.name;
    EXPECT_NEAR(test.variance, c.variance, 1e-9 * c.variance) << c.name;
    EXPECT_NEAR(test.z, c.z, 1e-12) << c.name;
    EXPECT_NEAR(test.p, c.p, 1e-9 * c.p) << c.name;
  }
}

}  // namespace
