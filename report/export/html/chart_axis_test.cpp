/*
 * Checks the memory, count and time axes through tables of ranges and the exact labels each must
 * give. Most cases sit at or near a boundary where the unit, the starting value or the top tick
 * changes. Labels reduces an axis to its text, so one comparison covers tick count, order,
 * decimals and unit.
 */
#include "report/export/html/chart_axis.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

constexpr double kKiB = 1024;
constexpr double kMiB = 1024 * kKiB;
constexpr double kGiB = 1024 * kMiB;

std::vector<std::string> Labels(const Axis& axis) {
  std::vector<std::string> labels;
  for (const AxisTick& tick : axis.ticks) {
    labels.push_back(tick.label);
  }
  return labels;
}

// The start depends on the spread: 50 to 59 MiB takes the lesser of 50 and 80% of 59, which is
// 47.2, and rounds down to the tick at 45. From 10 to 301 MiB, 10 is less than the remaining 291,
// so the axis starts at zero.
TEST(ChartAxisTest, MemoryInOneBinaryUnitChosenFromTheRange) {
  struct Case {
    const char* why;
    double minBytes, maxBytes;
    double lo, hi;
    std::vector<std::string> labels;
  };
  // clang-format off
  const Case cases[] = {
      {"bytes", 0, 900, 0, 1000, {"0 B", "200 B", "400 B", "600 B", "800 B", "1000 B"}},
      {"a top value on a tick gets a step more", 0, 800, 0, 1000,
       {"0 B", "200 B", "400 B", "600 B", "800 B", "1000 B"}},
      {"1000 bytes already read as KiB", 0, 1000, 0, kKiB,
       {"0.0 KiB", "0.2 KiB", "0.4 KiB", "0.6 KiB", "0.8 KiB", "1.0 KiB"}},
      {"a leak from near zero starts at zero", 10 * kMiB, 301 * kMiB, 0, 400 * kMiB,
       {"0 MiB", "100 MiB", "200 MiB", "300 MiB", "400 MiB"}},
      {"close values leave zero out", 50 * kMiB, 59 * kMiB, 45 * kMiB, 60 * kMiB,
       {"45 MiB", "50 MiB", "55 MiB", "60 MiB"}},
      {"a flat run still gets a fifth of its value", 4 * kMiB, 4 * kMiB, 3.2 * kMiB, 4.2 * kMiB,
       {"3.2 MiB", "3.4 MiB", "3.6 MiB", "3.8 MiB", "4.0 MiB", "4.2 MiB"}},
      {"gibibytes", 1.5 * kGiB, 2.9 * kGiB, 1.5 * kGiB, 3 * kGiB,
       {"1.5 GiB", "2.0 GiB", "2.5 GiB", "3.0 GiB"}},
      {"nothing larger than GiB", 0, 4900 * kGiB, 0, 5000 * kGiB,
       {"0 GiB", "1000 GiB", "2000 GiB", "3000 GiB", "4000 GiB", "5000 GiB"}},
      {"all zero", 0, 0, 0, 1, {"0 B", "1 B"}},
  };
  // clang-format on
  for (const Case& c : cases) {
    // The cases share the assertions below, so a failure needs this text to tell which one broke.
    SCOPED_TRACE(c.why);
    Axis axis = MemoryAxis(c.minBytes, c.maxBytes);
    // Edges are ticks multiplied back into bytes, so fractional ones such as 3.2 MiB may differ in
    // the last bits.
    EXPECT_DOUBLE_EQ(axis.lo, c.lo);
    EXPECT_DOUBLE_EQ(axis.hi, c.hi);
    EXPECT_EQ(Labels(axis), c.labels);
  }
}

// A top value on a tick adds a step: 1000 extends to 1200, while 990 stops at 1000.
TEST(ChartAxisTest, CountsOnWholeNumbersFromZero) {
  struct Case {
    double maxCount;
    std::vector<std::string> labels;
  };
  const Case cases[] = {
      {23, {"0", "5", "10", "15", "20", "25"}},
      {3, {"0", "1", "2", "3", "4"}},  // a step above the top value, off the edge
      {1, {"0", "1", "2"}},
      {0, {"0", "1"}},
      {990, {"0", "200", "400", "600", "800", "1000"}},
      {1000, {"0", "200", "400", "600", "800", "1000", "1200"}},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(Labels(CountAxis(c.maxCount)), c.labels) << c.maxCount;
  }
}

TEST(ChartAxisTest, TimeInSecondsMinutesOrHoursAsTheSpanNeeds) {
  struct Case {
    double spanS;
    std::string unit;
    std::vector<std::string> labels;
  };
  const Case cases[] = {
      {0.4,
       "s",
       {"0.00 s", "0.05 s", "0.10 s", "0.15 s", "0.20 s", "0.25 s", "0.30 s", "0.35 s", "0.40 s"}},
      {45, "s", {"0 s", "10 s", "20 s", "30 s", "40 s"}},
      {90, "m:ss", {"0:00", "0:15", "0:30", "0:45", "1:00", "1:15", "1:30"}},
      {299, "m:ss", {"0:00", "1:00", "2:00", "3:00", "4:00"}},
      {3720,
       "h:mm:ss",
       {"0:00:00", "0:10:00", "0:20:00", "0:30:00", "0:40:00", "0:50:00", "1:00:00"}},
      {30000, "h:mm:ss", {"0:00:00", "2:00:00", "4:00:00", "6:00:00", "8:00:00"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.spanS);
    Axis axis = TimeAxis(c.spanS);
    EXPECT_EQ(axis.unit, c.unit);
    // The time axis ends at the span itself, not at a tick: 299 seconds ends there, though its
    // last label is 4:00.
    EXPECT_DOUBLE_EQ(axis.hi, c.spanS);
    EXPECT_EQ(Labels(axis), c.labels);
  }
}

}  // namespace
