#include "report/read/log_text.h"

#include <gtest/gtest.h>

#include <string>

#include "testing/log_text_reading.h"

namespace {

using testing_support::FollowedTextOf;
using testing_support::TextOf;

// UTF-16 of ASCII text and the code units given, little- or big-endian.
std::string Utf16(const std::u16string& text, bool littleEndian) {
  std::string bytes;
  for (char16_t unit : text) {
    char low = static_cast<char>(unit & 0xFF);
    char high = static_cast<char>(unit >> 8);
    bytes += littleEndian ? std::string{low, high} : std::string{high, low};
  }
  return bytes;
}

TEST(LogTextTest, TakesUtf16WithItsByteOrderMarkAndDropsTheMark) {
  // What Windows PowerShell 5.1 makes of a log with Get-Content performance.csv > copy.csv.
  const std::u16string log =
      u"\uFEFFTIME,MEM,VMEM,TREADS,COMMENTS\r\n02:03:04 PM,1,2,3,caf\u00E9 \u20AC \U0001F600\r\n";
  const std::string utf8 =
      "TIME,MEM,VMEM,TREADS,COMMENTS\r\n02:03:04 PM,1,2,3,caf\xC3\xA9 \xE2\x82\xAC "
      "\xF0\x9F\x98\x80\r\n";
  struct Case {
    const char* what;
    std::string bytes;
    std::string text;
  };
  const Case cases[] = {
      {"UTF-16 LE", Utf16(log, true), utf8},
      {"UTF-16 BE", Utf16(log, false), utf8},
      {"UTF-8 with its mark", "\xEF\xBB\xBF" + utf8, utf8},
      {"UTF-8 without one, and Windows-1252, as they stand", utf8 + "caf\xE9", utf8 + "caf\xE9"},
      {"a mark alone", "\xFF\xFE", ""},
      {"unpaired surrogates, and an odd last byte",
       Utf16(u"\uFEFFa\xD800"
             u"b\xDC00"
             u"c\xD83D",
             true) +
           "x",
       "a\xEF\xBF\xBD"
       "b\xEF\xBF\xBD"
       "c\xEF\xBF\xBD"},
      {"two bytes that are no mark", "ab", "ab"},
      {"nothing", "", ""},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(TextOf(c.bytes, c.bytes.size() + 1, 4096), c.text) << c.what;
    EXPECT_EQ(TextOf(c.bytes, 1, 4), c.text) << c.what << ", a byte at a time";
    EXPECT_EQ(TextOf(c.bytes, 3, 5), c.text) << c.what << ", in odd pieces";
    EXPECT_EQ(FollowedTextOf(c.bytes, 1, 4), c.text) << c.what << ", followed a byte at a time";
    EXPECT_EQ(FollowedTextOf(c.bytes, 3, 4), c.text) << c.what << ", followed in odd pieces";
  }
}

}  // namespace
