#include "sampling/counter_sampler.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <limits>
#include <string>

namespace {

TEST(AppendValueFieldTest, SignedDecimalWithItsComma) {
  struct Case {
    int64_t value;
    const char* text;
  };
  const Case cases[] = {
      {0, "0,"},
      {7, "7,"},
      {-1, "-1,"},
      {2147483648, "2147483648,"},  // 2 GiB, where 32 bits wrap
      {4294967296, "4294967296,"},
      {std::numeric_limits<int64_t>::max(), "9223372036854775807,"},
      {std::numeric_limits<int64_t>::min(), "-9223372036854775808,"},
  };
  for (const Case& c : cases) {
    char text[32] = {};
    *AppendValueField(c.value, text) = '\0';
    EXPECT_STREQ(text, c.text);
  }
}

TEST(CounterSamplerTest, UnreadCountersKeepTheirColumns) {
  struct Case {
    const char* why;
    const char* name;
    const char* values;
  };
  const Case cases[] = {
      {"nothing of that name runs", "perfwatch-no-such-process", ",,,"},
      {"a name that matches no process", nullptr, ",,,"},
      {"no name", "", ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.why);
    CounterSampler sampler(c.name);
    char values[kValuesTextSize];
    std::fill(std::begin(values), std::end(values), 'x');
    sampler.Sample(values);
    EXPECT_STREQ(values, c.values);
  }
}

}  // namespace
