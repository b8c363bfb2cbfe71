/*
 * Runs EscapeMarkup over pairs of input and exact output, covering both what must be replaced and
 * what must pass unchanged.
 */
#include "report/export/html/html_text.h"

#include <gtest/gtest.h>

#include <string>

namespace {

TEST(EscapeMarkupTest, LeavesNoMarkupAndNoCharacterThatXmlRefuses) {
  struct Case {
    // A std::string and not a C string, because one case carries a NUL byte in its middle.
    std::string text;
    // Some literals are split after a hex escape, since a following letter such as e would be read
    // as another of its digits.
    std::string expected;
  };
  const Case cases[] = {
      {"leak test 3", "leak test 3"},
      {"<script>alert(1)</script>", "&lt;script&gt;alert(1)&lt;/script&gt;"},
      {"\"><img src=x onerror=alert(1)>", "&quot;&gt;&lt;img src=x onerror=alert(1)&gt;"},
      {"' onmouseover='alert(1)", "&#39; onmouseover=&#39;alert(1)"},
      {"a & b", "a &amp; b"},
      {"&lt;", "&amp;lt;"},  // text that looks escaped is text
      {"]]></desc>", "]]&gt;&lt;/desc&gt;"},
      {std::string("bell\x07 nul", 9) + std::string(1, '\0') + "esc\x1b",
       "bell\xEF\xBF\xBD nul\xEF\xBF\xBD"
       "esc\xEF\xBF\xBD"},
      {"tab\tline\r\n", "tab\tline\r\n"},
      {"Gr\xC3\xB6\xC3\x9F"
       "e \xE2\x80\x93 \xF0\x9F\x93\x88",
       "Gr\xC3\xB6\xC3\x9F"
       "e \xE2\x80\x93 \xF0\x9F\x93\x88"},
      {"", ""},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(EscapeMarkup(c.text), c.expected) << c.text;
  }
}

}  // namespace
