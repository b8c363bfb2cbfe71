#include "report/units.h"

#include <gtest/gtest.h>

#include <charconv>
#include <cmath>
#include <cstdlib>
#include <limits>
#include <optional>
#include <random>
#include <string>
#include <vector>

namespace {

constexpr double kKiB = 1024;
constexpr double kMiB = 1024 * kKiB;
constexpr double kGiB = 1024 * kMiB;
constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();

TEST(UnitsTest, Formatting) {
  struct Case {
    std::string text;
    std::string expected;
  };
  const Case cases[] = {
      {FormatBytes(0), "0 B"},
      {FormatBytes(512), "512 B"},
      {FormatBytes(1023), "1023 B"},
      {FormatBytes(1023.6), "1.00 KiB"},  // rounds into the next unit, not to "1024 B"
      {FormatBytes(1536), "1.50 KiB"},
      {FormatBytes(9.996 * kKiB), "10.0 KiB"},  // not "10.00"
      {FormatBytes(12.34 * kMiB), "12.3 MiB"},
      {FormatBytes(99.96 * kMiB), "100 MiB"},
      {FormatBytes(1000 * kMiB), "1000 MiB"},
      {FormatBytes(1023.6 * kMiB), "1.00 GiB"},
      {FormatBytes(2 * kGiB), "2.00 GiB"},
      {FormatBytes(3.0 * 1024 * kGiB), "3.00 TiB"},
      {FormatBytes(9.2e18), "7.98 EiB"},  // the greatest 64-bit values
      {FormatBytes(-3.2 * kMiB), "-3.20 MiB"},
      {FormatBytes(-0.2), "0 B"},
      {FormatBytes(kNaN), "-"},
      {FormatSpan(0), "0s"},
      {FormatSpan(42.4), "42s"},
      {FormatSpan(59.6), "1m0s"},
      {FormatSpan(250), "4m10s"},
      {FormatSpan(3599.4), "59m59s"},
      {FormatSpan(3599.6), "1h00m"},
      {FormatSpan(3720), "1h02m"},
      {FormatSpan(3749), "1h02m"},
      {FormatSpan(3751), "1h03m"},
      {FormatSpan(90000), "25h00m"},
      {FormatSpan(-5), "0s"},
      {FormatSpan(kNaN), "-"},
      {FormatNumber(180, 1), "180"},
      {FormatNumber(4.25, 1), "4.2"},  // 4.25 is exact in binary and ties round to even
      {FormatNumber(0.1 + 0.2, 3), "0.3"},
      {FormatNumber(-0.04, 1), "0"},
      {FormatNumber(-1.5, 2), "-1.5"},
      {FormatNumber(1234567.0, 0), "1234567"},
      {FormatNumber(kNaN, 2), "-"},
      {FormatPercent(0.123, true), "+12.3%"},
      {FormatPercent(-0.04, true), "-4.00%"},
      {FormatPercent(0.0999, false), "9.99%"},
      {FormatPercent(0.09996, true), "+10.0%"},  // not "+10.00%"
      {FormatPercent(1.5, true), "+150%"},
      {FormatPercent(-0.00004, true), "0%"},
      {FormatPercent(kNaN, true), "-"},
      {FormatPValue(0.4123), "0.41"},
      {FormatPValue(2.5e-5), "2.5e-05"},
      {FormatPValue(1e-12), "< 1e-9"},
      {FormatPValue(kNaN), "-"},
      {FormatRateInterval(Metric::kVmem, 3.6 * kGiB, 2.9 * kGiB, 4.4 * kGiB),
       "+3.60 GiB/h (2.90 to 4.40)"},
      // Each end has its own digits in the rate's unit; a negative one keeps its sign.
      {FormatRateInterval(Metric::kMem, 512 * kKiB, -20 * kKiB, 900 * kKiB),
       "+512 KiB/h (-20.0 to 900)"},
      {FormatRateInterval(Metric::kMem, 0, -300, 512), "0 B/h (-300 to 512)"},
      {FormatRateInterval(Metric::kThreads, 720, 600, 810.5), "+720 threads/h (600 to 810.5)"},
      {FormatRateInterval(Metric::kVmem, kMiB, kNaN, kMiB), "+1.00 MiB/h"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(c.text, c.expected);
  }
}

TEST(UnitsTest, FixedDecimalsWithAPointAndNoNegativeZero) {
  EXPECT_EQ(FormatFixed(1.5, 2), "1.50");
  EXPECT_EQ(FormatFixed(1234567.26, 1), "1234567.3");
  EXPECT_EQ(FormatFixed(-0.01, 1), "0.0");
  EXPECT_EQ(FormatFixed(-0.4, 0), "0");
  EXPECT_EQ(FormatFixed(-2.5, 1), "-2.5");
}

// What the data forms hold of a figure in thousandths is the number that its text with three
// decimals reads as. The rounding takes a shortcut by arithmetic where that gives the same double:
// it must, above all near halfway between two thousandths, where the product by 1000 is inexact.
TEST(UnitsTest, RoundingToThousandthsReadsAsItsText) {
  const auto AsText = [](double value) {
    char text[512];
    const auto end =
        std::to_chars(text, text + sizeof text - 1, value, std::chars_format::fixed, 3);
    *end.ptr = '\0';
    return std::strtod(text, nullptr);
  };
  std::vector<double> values = {0,       -0.0,   -0.0004, 0.0005, 0.0015,
                                0.0025,  1.0005, 2.0015,  0.1235, -0.0005,
                                -1.2345, 1e15,   4.5e15,  1e300,  123456.7895};
  std::mt19937_64 random(11);
  std::uniform_real_distribution<double> any(-1e7, 1e7);
  for (int i = 0; i < 20000; ++i) {
    // k and a half thousandths, and the doubles just either side of it.
    const double halfway =
        (static_cast<double>(static_cast<int64_t>(random() % 20000000) - 10000000) + 0.5) / 1000;
    values.push_back(halfway);
    values.push_back(std::nextafter(halfway, HUGE_VAL));
    values.push_back(std::nextafter(halfway, -HUGE_VAL));
    values.push_back(any(random));
  }
  for (const double value : values) {
    EXPECT_EQ(RoundSeconds(value), AsText(value)) << std::hexfloat << value;
    EXPECT_EQ(RoundRate(value), AsText(value)) << std::hexfloat << value;
    // A JSON number keeps the sign of a zero.
    EXPECT_EQ(std::signbit(RoundRate(value)), std::signbit(AsText(value))) << value;
  }
  EXPECT_TRUE(std::isnan(RoundSeconds(kNaN)));
  EXPECT_EQ(RoundRate(HUGE_VAL), HUGE_VAL);
}

}  // namespace
