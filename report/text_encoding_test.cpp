#include "report/text_encoding.h"

#include <gtest/gtest.h>

#include <string>

namespace {

TEST(TextEncodingTest, UnicodeWhereValidAndWindows1252Otherwise) {
  struct Case {
    std::string bytes;
    std::string utf8;
  };
  const Case cases[] = {
      {"plain", "plain"},
      {"\xC3\xA9\xE2\x82\xAC\xF0\x9F\x98\x80", "\xC3\xA9\xE2\x82\xAC\xF0\x9F\x98\x80"},
      // Not UTF-8 as a whole, so every byte is Windows-1252, the valid-looking pair too.
      {"\xE9\xC3\xA9", "\xC3\xA9\xC3\x83\xC2\xA9"},
      {"\x80\x9F\xFF", "\xE2\x82\xAC\xC5\xB8\xC3\xBF"},
      // Undefined in Windows-1252.
      {"\x81\x8D\x8F\x90\x9D", std::string(5, '\0')},
      // Overlong, a surrogate, past U+10FFFF, a lone continuation, cut short.
      {"\xC0\xAF", "\xC3\x80\xC2\xAF"},
      {"\xED\xA0\x80", "\xC3\xAD\xC2\xA0\xE2\x82\xAC"},
      {"\xF4\x90\x80\x80", "\xC3\xB4\xEF\xBF\xBD\xE2\x82\xAC\xE2\x82\xAC"},
      {"\x80", "\xE2\x82\xAC"},
      {"a\xE2\x82", "a\xC3\xA2\xE2\x80\x9A"},
      // Controls, C1 ones included.
      {std::string("a\0b\x7F", 4),
       "a\xEF\xBF\xBD"
       "b\xEF\xBF\xBD"},
      {"\xC2\x85", "\xEF\xBF\xBD"},
      // The bidirectional controls, which would turn "worg" into "grow"; the marks stay.
      {"\xE2\x80\xAEworg\xE2\x80\xAC", "\xEF\xBF\xBDworg\xEF\xBF\xBD"},
      {"\xE2\x80\xAA\xE2\x80\xAB\xE2\x80\xAD\xE2\x81\xA6\xE2\x81\xA7\xE2\x81\xA8\xE2\x81\xA9",
       "\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD"},
      {"\xE2\x80\x8E\xE2\x80\x8F", "\xE2\x80\x8E\xE2\x80\x8F"},
  };
  const std::string replacement = "\xEF\xBF\xBD";
  for (const Case& c : cases) {
    std::string expected = c.utf8;
    if (c.utf8 == std::string(5, '\0')) {
      expected = replacement + replacement + replacement + replacement + replacement;
    }
    EXPECT_EQ(ToUtf8Text(c.bytes), expected) << c.bytes;
  }
}

TEST(TextEncodingTest, AsciiAndWidths) {
  const std::string text = "caf\xC3\xA9 \xE2\x82\xAC\xF0\x9F\x98\x80!";
  EXPECT_EQ(ToAsciiText(text),
            "caf? ?"
            "?!");
  // The emoji takes two columns.
  EXPECT_EQ(DisplayWidth(text), 9u);
  EXPECT_EQ(FirstColumns(text, 4), "caf\xC3\xA9");
  EXPECT_EQ(FirstColumns(text, 6), "caf\xC3\xA9 \xE2\x82\xAC");
  EXPECT_EQ(FirstColumns(text, 7), "caf\xC3\xA9 \xE2\x82\xAC");
  EXPECT_EQ(FirstColumns(text, 0), "");
  EXPECT_EQ(FirstColumns(text, 99), text);
  // Japanese and Hangul are wide, a combining accent takes none, a fullwidth letter two.
  EXPECT_EQ(DisplayWidth("\xE6\x97\xA5\xE6\x9C\xAC\xEA\xB0\x80"), 6u);
  EXPECT_EQ(DisplayWidth("e\xCC\x81"), 1u);
  EXPECT_EQ(DisplayWidth("\xEF\xBC\xA1"), 2u);
  EXPECT_EQ(FirstColumns("\xE6\x97\xA5\xE6\x9C\xAC", 3), "\xE6\x97\xA5");
}

TEST(TextEncodingTest, Utf16BothWays) {
  struct Case {
    std::string utf8;
    std::u16string utf16;
  };
  const Case cases[] = {
      {"plain", u"plain"},
      {"\xE6\x97\xA5\xE6\x9C\xAC.csv", u"\u65E5\u672C.csv"},
      {"\xF0\x9F\x98\x80", u"\U0001F600"},  // a surrogate pair
      {std::string("a\0b", 3), std::u16string(u"a\0b", 3)},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(Utf8ToUtf16(c.utf8), c.utf16) << c.utf8;
    EXPECT_EQ(Utf16ToUtf8(c.utf16), c.utf8) << c.utf8;
  }
  // What is not valid on either side becomes U+FFFD.
  EXPECT_EQ(Utf8ToUtf16("a\xE9z"), u"a\uFFFDz");
  EXPECT_EQ(Utf16ToUtf8(std::u16string(1, u'\xD800') + u"x"), "\xEF\xBF\xBDx");
  EXPECT_EQ(Utf16ToUtf8(std::u16string(1, u'\xDC00')), "\xEF\xBF\xBD");
}

}  // namespace
