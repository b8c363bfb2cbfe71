/*
 * Checks the readers of sizes, percents and seconds against one table of cases, without a fixture
 * or shared state. Each row calls its reader while the table is being built, so the loop
 * afterwards compares finished results and does not care which reader made them. Accepted and
 * refused inputs stand side by side, a refusal being an empty optional.
 */
#include "report/app/option_values.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>

namespace {

// Doubles, like the parsed values, so that products such as 1.5 * kMiB (1572864) keep their
// fraction until the end.
constexpr double kKiB = 1024;
constexpr double kMiB = 1024 * kKiB;
constexpr double kGiB = 1024 * kMiB;

TEST(OptionValuesTest, SizesPercentsAndSeconds) {
  struct Case {
    // What the reader returned; empty when it refused the input.
    std::optional<double> value;
    std::optional<double> expected;
    // A label for the failure message, not the input: the input is seen only in the call that
    // fills value.
    const char* text;
  };
  // Turns into an empty expected, which differs from an expected 0: "0" must be read as a present
  // zero, while "" must give nothing.
  const std::nullopt_t bad = std::nullopt;
  const Case cases[] = {
      {ParseSize("1048576"), kMiB, "plain bytes"},
      {ParseSize("0"), 0, "zero"},
      {ParseSize("100B"), 100, "B"},
      {ParseSize("512KiB"), 512 * kKiB, "KiB"},
      {ParseSize("1.5MiB"), 1.5 * kMiB, "MiB"},
      {ParseSize("2GiB"), 2 * kGiB, "GiB"},
      {ParseSize("1TiB"), 1024 * kGiB, "TiB"},
      {ParseSize("64k"), 64 * kKiB, "k"},
      {ParseSize("1M"), kMiB, "M"},
      {ParseSize("2g"), 2 * kGiB, "g"},
      {ParseSize("3mib"), 3 * kMiB, "any case"},
      {ParseSize("1.50 MiB"), 1.5 * kMiB, "as FormatBytes writes it"},
      {ParseSize("1MB"), bad, "MB is ambiguous"},
      {ParseSize("1kB"), bad, "kB is ambiguous"},
      {ParseSize("1GB"), bad, "GB is ambiguous"},
      {ParseSize("1 "), bad, "a space without a unit"},
      {ParseSize("1  MiB"), bad, "two spaces"},
      {ParseSize("1Mi"), bad, "Mi"},
      {ParseSize("1PiB"), bad, "beyond TiB"},
      {ParseSize("-1MiB"), bad, "negative"},
      {ParseSize("+1MiB"), bad, "a sign"},
      {ParseSize(".5MiB"), bad, "no leading digit"},
      {ParseSize("5.MiB"), bad, "no digit after the point"},
      {ParseSize("1,5MiB"), bad, "a decimal comma"},
      {ParseSize("1e3"), bad, "an exponent"},
      {ParseSize("0x10"), bad, "hexadecimal"},
      {ParseSize("inf"), bad, "infinity"},
      {ParseSize(""), bad, "empty"},
      {ParseSize("MiB"), bad, "no number"},
      {ParseSize(std::string(400, '9')), bad, "too big for a double"},
      {ParsePercent("5%"), 0.05, "percent"},
      {ParsePercent("0.5%"), 0.005, "a fraction of a percent"},
      {ParsePercent("0%"), 0, "zero percent"},
      {ParsePercent("150%"), 1.5, "over a hundred"},
      {ParsePercent("5"), bad, "no sign"},
      {ParsePercent("5 %"), bad, "a space"},
      {ParsePercent("5%%"), bad, "two signs"},
      {ParsePercent("-5%"), bad, "negative percent"},
      {ParsePercent("%"), bad, "a sign alone"},
      {ParseSeconds("30"), 30, "plain seconds"},
      {ParseSeconds("0"), 0, "no warm-up"},
      {ParseSeconds("2.5"), 2.5, "a fraction of seconds"},
      {ParseSeconds("30s"), 30, "s"},
      {ParseSeconds("2m"), 120, "m"},
      {ParseSeconds("1h"), 3600, "h"},
      {ParseSeconds("1.5h"), 5400, "a fraction of an hour"},
      {ParseSeconds("1h30m"), 5400, "h and m"},
      {ParseSeconds("4m10s"), 250, "as FormatSpan writes it"},
      {ParseSeconds("1h02m"), 3720, "a leading zero"},
      {ParseSeconds("1h0m5s"), 3605, "all three"},
      {ParseSeconds("30s2m"), bad, "units out of order"},
      {ParseSeconds("2m2m"), bad, "a unit twice"},
      {ParseSeconds("1h30"), bad, "a number without its unit"},
      {ParseSeconds("30S"), bad, "upper case"},
      {ParseSeconds("2min"), bad, "min"},
      {ParseSeconds("5d"), bad, "days"},
      {ParseSeconds("20%"), bad, "a percent"},
      {ParseSeconds("-30"), bad, "negative seconds"},
      {ParseSeconds("s"), bad, "a unit alone"},
      {ParseSeconds(""), bad, "empty seconds"},
  };
  for (const Case& c : cases) {
    // Presence is compared first, since the dereferences below need both sides to hold a value. A
    // mismatch ends the test here, so later rows go unchecked until it is resolved.
    ASSERT_EQ(c.value.has_value(), c.expected.has_value()) << c.text;
    if (c.value) {
      // Equal within a few units in the last place, as a fraction like 0.005 has no exact binary
      // form.
      EXPECT_DOUBLE_EQ(*c.value, *c.expected) << c.text;
    }
  }
}

}  // namespace
