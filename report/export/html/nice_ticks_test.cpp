/*
 * Compares the step and every tick of NiceTicks and TimeTicks with tables of expected values,
 * through one shared helper that allows for rounding.
 */
#include "report/export/html/nice_ticks.h"

#include <gtest/gtest.h>

#include <vector>

namespace {

void ExpectTicks(const Ticks& ticks, double step, const std::vector<double>& values) {
  EXPECT_DOUBLE_EQ(ticks.step, step);
  // A fatal check, as the loop would otherwise index past the shorter list.
  ASSERT_EQ(ticks.values.size(), values.size());
  for (size_t i = 0; i < values.size(); ++i) {
    // Ticks are computed as k * step, so 3 * 0.1 is not exactly 0.3. The tolerance grows with the
    // value but stays above zero at tick 0.
    EXPECT_NEAR(ticks.values[i], values[i], 1e-12 * (1 + values[i])) << "tick " << i;
  }
}

TEST(NiceTicksTest, StepsOfOneTwoFiveThatCoverTheRange) {
  struct Case {
    const char* why;
    double lo, hi;
    int intervals;
    double minStep;
    double step;
    std::vector<double> values;
  };
  const Case cases[] = {
      {"round range", 0, 100, 5, 0, 20, {0, 20, 40, 60, 80, 100}},
      {"top rounds up", 0, 97, 5, 0, 20, {0, 20, 40, 60, 80, 100}},
      {"an exact step is kept", 0, 10, 5, 0, 2, {0, 2, 4, 6, 8, 10}},
      {"bottom rounds down", 48, 60, 5, 0, 5, {45, 50, 55, 60}},
      {"tenths, despite 3 * 0.1 > 0.3", 0, 0.3, 5, 0, 0.1, {0, 0.1, 0.2, 0.3}},
      {"hundredths", 1.02, 1.09, 5, 0, 0.02, {1.02, 1.04, 1.06, 1.08, 1.10}},
      {"millions", 0, 3.4e6, 5, 0, 1e6, {0, 1e6, 2e6, 3e6, 4e6}},
      {"counts stay whole", 0, 3, 5, 1, 1, {0, 1, 2, 3}},
      {"counts of one", 0, 1, 5, 1, 1, {0, 1}},
      {"one value, counts", 4, 4, 5, 1, 1, {4, 5}},
      {"one value", 7, 7, 5, 0, 2, {6, 8, 10, 12, 14}},
      {"all zero", 0, 0, 5, 0, 0.2, {0, 0.2, 0.4, 0.6, 0.8, 1}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.why);
    // For 48 to 60 in 5 intervals the raw step is 2.4, which rounds up to 5; 48 / 5 = 9.6 rounds
    // down to 9, so the first tick is 45.
    ExpectTicks(NiceTicks(c.lo, c.hi, c.intervals, c.minStep), c.step, c.values);
  }
}

TEST(NiceTicksTest, TimeStepsThatAClockReads) {
  struct Case {
    const char* why;
    double spanS;
    double step;
    std::vector<double> values;
  };
  const Case cases[] = {
      {"a 100 ms run of nine samples", 0.8, 0.1, {0, .1, .2, .3, .4, .5, .6, .7, .8}},
      {"no span", 0, 0.2, {0, .2, .4, .6, .8, 1}},
      {"seconds", 10, 2, {0, 2, 4, 6, 8, 10}},
      {"a quarter minute", 90, 15, {0, 15, 30, 45, 60, 75, 90}},
      {"minutes, the last tick inside", 299, 60, {0, 60, 120, 180, 240}},
      {"ten minutes", 3000, 600, {0, 600, 1200, 1800, 2400, 3000}},
      {"500 samples a minute apart", 30000, 7200, {0, 7200, 14400, 21600, 28800}},
      {"days", 432000, 86400, {0, 86400, 172800, 259200, 345600, 432000}},
      {"days on 1-2-5 steps",
       2592000,
       432000,
       {0, 432000, 864000, 1296000, 1728000, 2160000, 2592000}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.why);
    // With 8 intervals, 299 s gives a raw step of 37.4 s and so 60 s; the tick at 300 lies past
    // the span and is dropped, leaving 240 as the last.
    ExpectTicks(TimeTicks(c.spanS, 8), c.step, c.values);
  }
}

}  // namespace
