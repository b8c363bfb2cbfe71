#include "log/time_text.h"

#include <gtest/gtest.h>

#include <string>

namespace {

TEST(FormatTimeTextTest, TwelveHourClock) {
  struct Case {
    TimeOfDay time;
    const char* text;
  };
  const Case cases[] = {
      {{0, 0, 0}, "12:00:00 AM"},   {{0, 59, 59}, "12:59:59 AM"},  {{1, 0, 0}, "01:00:00 AM"},
      {{9, 5, 3}, "09:05:03 AM"},   {{11, 59, 59}, "11:59:59 AM"}, {{12, 0, 0}, "12:00:00 PM"},
      {{13, 7, 45}, "01:07:45 PM"}, {{23, 59, 59}, "11:59:59 PM"},
  };
  for (const Case& c : cases) {
    char text[kTimeTextSize];
    FormatTimeText(c.time, text);
    EXPECT_STREQ(text, c.text) << c.time.hour << ":" << c.time.minute << ":" << c.time.second;
  }
}

}  // namespace
