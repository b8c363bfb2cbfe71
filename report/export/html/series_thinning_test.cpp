#include "report/export/html/series_thinning.h"

#include <gtest/gtest.h>

#include <cmath>
#include <optional>
#include <vector>

namespace {

// A sample with MEM = mem, or an empty MEM field when mem is empty; VMEM is always there.
Sample At(double t, std::optional<int64_t> mem) {
  Sample sample;
  sample.elapsedS = t;
  sample.values = {mem, 1000, 4};
  return sample;
}

std::vector<double> BreakTimes(const std::vector<ChartPoint>& points) {
  std::vector<double> times;
  for (const ChartPoint& point : points) {
    if (point.breakBefore) {
      times.push_back(point.t);
    }
  }
  return times;
}

TEST(SeriesPointsTest, EmptyFieldsAndTimeJumpsBreakTheLine) {
  struct Case {
    const char* why;
    std::vector<Sample> samples;
    size_t points;
    std::vector<double> breaks;
  };
  const Case cases[] = {
      {"an unbroken run", {At(0, 5), At(1, 6), At(2, 7)}, 3, {}},
      {"an empty field", {At(0, 5), At(1, 6), At(2, {}), At(3, 7), At(4, 8)}, 4, {3}},
      {"empty fields in a row", {At(0, 5), At(1, {}), At(2, {}), At(3, 7)}, 2, {3}},
      {"empty at the start is no break", {At(0, {}), At(1, 6), At(2, 7)}, 2, {}},
      {"empty at the end", {At(0, 5), At(1, 6), At(2, {})}, 2, {}},
      {"nothing but empty fields", {At(0, {}), At(1, {})}, 0, {}},
      {"a jump in time", {At(0, 1), At(1, 1), At(2, 1), At(3, 1), At(20, 1), At(21, 1)}, 6, {20}},
      // perfwatch's schedule: at 0, after 500 ms, then every second, and a time stamp that
      // skips a second now and then.
      {"the first half step and a skipped second",
       {At(0, 1), At(0.5, 1), At(1.5, 1), At(2.5, 1), At(4.5, 1), At(5.5, 1)},
       6,
       {}},
      {"lines that share a second",
       {At(0, 1), At(0.1, 1), At(0.2, 1), At(1.5, 1), At(1.6, 1)},
       5,
       {1.5}},
      {"one sample", {At(0, 5)}, 1, {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.why);
    const MetricSeries series = SeriesPoints(c.samples);
    const std::vector<ChartPoint>& points = series[static_cast<size_t>(Metric::kMem)];
    EXPECT_EQ(points.size(), c.points);
    EXPECT_EQ(BreakTimes(points), c.breaks);
    // The other column had no gaps: only the jumps break it.
    const std::vector<ChartPoint>& vmem = series[static_cast<size_t>(Metric::kVmem)];
    EXPECT_EQ(vmem.size(), c.samples.size());
  }
}

// A long noisy run with one narrow spike and one narrow dip; a gap of a hundredth of the run in
// the middle, and in its first quarter every other sample empty.
std::vector<ChartPoint> LongRun(size_t count) {
  std::vector<ChartPoint> points;
  bool broken = false;
  for (size_t i = 0; i < count; ++i) {
    if ((i >= count / 2 && i < count / 2 + count / 100) || (i < count / 4 && i % 2 == 1)) {
      broken = true;
      continue;
    }
    double t = static_cast<double>(i) * 0.1;
    double v = 1000 + 100 * std::sin(t) + static_cast<double>(i * 7919 % 13);
    if (i == count / 3) {
      v = 5000;
    }
    if (i == 2 * count / 3) {
      v = -5000;
    }
    points.push_back({t, v, broken && !points.empty()});
    broken = false;
  }
  return points;
}

TEST(ThinPointsTest, KeepsTwoPointsPerColumnWithThePeaksAndTheBreaks) {
  const size_t count = 100000;
  std::vector<ChartPoint> points = LongRun(count);
  double spanS = points.back().t;
  const double width = ColumnWidth(spanS, 1000);
  std::vector<ChartPoint> thinned = ThinPoints(points, width);

  // Two per column, less the columns of the gap, whatever empty samples the others hold.
  const auto columns = static_cast<size_t>(std::ceil(spanS / width));
  EXPECT_LE(columns, 1000u);
  EXPECT_LE(thinned.size(), 2 * columns);
  EXPECT_GE(thinned.size(), 2 * columns - columns / 20);
  // The gap breaks the line, within a column of where it did; the empty samples, shorter than
  // a column, do not.
  std::vector<double> breaks = BreakTimes(thinned);
  const double gapEnds = static_cast<double>(count / 2 + count / 100) * 0.1;
  ASSERT_EQ(breaks.size(), 1u);
  EXPECT_GE(breaks[0], gapEnds);
  EXPECT_LT(breaks[0], gapEnds + width);
  double greatest = -1e9;
  double least = 1e9;
  for (size_t i = 0; i < thinned.size(); ++i) {
    greatest = std::max(greatest, thinned[i].v);
    least = std::min(least, thinned[i].v);
    if (i > 0) {
      EXPECT_LE(thinned[i - 1].t, thinned[i].t) << "in time order at " << i;
    }
  }
  EXPECT_EQ(greatest, 5000);
  EXPECT_EQ(least, -5000);
  EXPECT_LT(thinned.front().t, width);  // the line starts in its first column
}

// Where a column holds values and gaps, its values are one mark; a gap breaks the line only
// where it leaves a whole column empty.
TEST(ThinPointsTest, GapsWithinAColumnJoinAndLongerOnesBreak) {
  struct Case {
    const char* why;
    std::vector<ChartPoint> points;
    std::vector<ChartPoint> thinned;  // to columns of 1 s
  };
  const Case cases[] = {
      {"every other sample empty",
       {{0, 5}, {0.5, 7, true}, {1, 6, true}, {1.5, 4, true}, {2, 5, true}, {2.5, 5, true}},
       {{0, 5}, {0.5, 7}, {1, 6}, {1.5, 4}, {2, 5}}},
      {"a gap that leaves a column empty",
       {{0, 5}, {0.2, 6}, {2.1, 7, true}},
       {{0, 5}, {0.2, 6}, {2.1, 7, true}}},
      {"a gap into the next column",
       {{0, 5}, {0.1, 6}, {1.8, 7, true}},
       {{0, 5}, {0.1, 6}, {1.8, 7}}},
      {"a column's values before a long gap",
       {{3, 5}, {3.2, 9, true}, {3.4, 1, true}, {9, 5, true}},
       {{3.2, 9}, {3.4, 1}, {9, 5, true}}},
      {"points alone between gaps",
       {{0.5, 5}, {4.5, 6, true}, {8.5, 7, true}},
       {{0.5, 5}, {4.5, 6, true}, {8.5, 7, true}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.why);
    std::vector<ChartPoint> thinned = ThinPoints(c.points, 1);
    ASSERT_EQ(thinned.size(), c.thinned.size());
    for (size_t i = 0; i < thinned.size(); ++i) {
      EXPECT_EQ(thinned[i].t, c.thinned[i].t) << i;
      EXPECT_EQ(thinned[i].v, c.thinned[i].v) << i;
      EXPECT_EQ(thinned[i].breakBefore, c.thinned[i].breakBefore) << i;
    }
  }
}

TEST(ThinPointsTest, LeavesAShortRunAsItIs) {
  std::vector<ChartPoint> points = LongRun(300);
  std::vector<ChartPoint> thinned = ThinPoints(points, ColumnWidth(points.back().t, 1000));
  ASSERT_EQ(thinned.size(), points.size());
  for (size_t i = 0; i < points.size(); ++i) {
    EXPECT_EQ(thinned[i].t, points[i].t);
    EXPECT_EQ(thinned[i].v, points[i].v);
    EXPECT_EQ(thinned[i].breakBefore, points[i].breakBefore);
  }
}

TEST(ThinPointsTest, ThinningAgainForAWiderAxisIsThinningOnce) {
  // A run of a third of the axis's span gets a third of the columns, or a little more where the
  // power of two rounds up; and its line thinned to its own span first is the same line.
  std::vector<ChartPoint> points = LongRun(100000);
  const double spanS = points.back().t;
  const double axisWidth = ColumnWidth(3 * spanS, 1000);
  std::vector<ChartPoint> once = ThinPoints(points, axisWidth);
  std::vector<ChartPoint> twice =
      ThinPoints(ThinPoints(points, ColumnWidth(spanS, 1000)), axisWidth);
  EXPECT_LE(once.size(), 2 * 1000 / 3 + 4);
  EXPECT_GE(once.size(), 2 * 1000 / 6);
  ASSERT_EQ(twice.size(), once.size());
  for (size_t i = 0; i < once.size(); ++i) {
    EXPECT_EQ(twice[i].t, once[i].t) << i;
    EXPECT_EQ(twice[i].v, once[i].v) << i;
    EXPECT_EQ(twice[i].breakBefore, once[i].breakBefore) << i;
  }
}

TEST(ThinPointsTest, ColumnsArePowersOfTwoSecondsWideEnoughForTheSpan) {
  struct Case {
    double spanS;
    double width;
  };
  const Case cases[] = {{1000, 1}, {1001, 2}, {2000, 2}, {60, 0.0625}, {3600, 4}, {0, 1}};
  for (const Case& c : cases) {
    EXPECT_EQ(ColumnWidth(c.spanS, 1000), c.width) << c.spanS;
  }
}

}  // namespace
