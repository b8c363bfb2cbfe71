#include "report/export/text_columns.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

// Two characters of two columns each, and an accented letter of one.
const std::string kKan = "\xE6\xBC\xA2";
const std::string kJi = "\xE5\xAD\x97";
const std::string kAccented = "e\xCC\x81";

TEST(TextColumnsTest, CutsAndPadsWholeCharactersByTheirColumns) {
  struct Case {
    const char* name;
    std::string text;
    size_t columns;
    bool keepEnd;
    std::string cut;
    std::string padded;  // the cut text, right-aligned in columns
  };
  const Case cases[] = {
      {"fits", "label", 5, false, "label", "label"},
      {"cut at its end", "a long label", 6, false, "a lon~", "a lon~"},
      {"a wide character fits", kKan + kJi + kKan + kJi, 5, false, kKan + kJi + "~",
       kKan + kJi + "~"},
      {"a wide character does not fit in the last column", kKan + kJi + kKan + kJi, 4, false,
       kKan + "~", " " + kKan + "~"},
      {"an accent takes no column", "caf" + kAccented + "s", 4, false, "caf~", "caf~"},
      {"an accent stays with its letter", "caf" + kAccented + "st", 5, false,
       "caf" + kAccented + "~", "caf" + kAccented + "~"},
      {"a file name keeps its end", "/some/dir/file.csv", 9, true, "~file.csv", "~file.csv"},
      {"its wide characters too", kKan + kJi + kKan + ".csv", 7, true, "~" + kKan + ".csv",
       "~" + kKan + ".csv"},
      {"room to spare", "ab", 4, false, "ab", "  ab"},
  };
  for (const Case& c : cases) {
    const std::string cut = CutToColumns(c.text, c.columns, "~", c.keepEnd);
    EXPECT_EQ(cut, c.cut) << c.name;
    EXPECT_EQ(PadToColumns(cut, c.columns, true), c.padded) << c.name;
  }
}

TEST(TextColumnsTest, FillsLinesAndCutsWordsOnlyWhereAsked) {
  struct Case {
    const char* name;
    std::string text;
    Filling filling;  // width, separator, first indent, indent, cutting words
    std::vector<std::string> lines;
  };
  const Case cases[] = {
      {"no limit", "aa bb  cc", Filling{0, " ", 0, 2, false}, {"aa bb  cc"}},
      {"broken before a word that does not fit",
       "aaa bbb ccc",
       Filling{7, " ", 0, 2, false},
       {"aaa bbb", "  ccc"}},
      {"the first line indented too", "aaa bbb", Filling{7, " ", 2, 2, false}, {"  aaa", "  bbb"}},
      {"a word too long stands whole",
       "ab abcdefgh cd",
       Filling{5, " ", 0, 2, false},
       {"ab", "  abcdefgh", "  cd"}},
      {"or is cut",
       "ab abcdefgh cd",
       Filling{5, " ", 0, 2, true},
       {"ab", "  abc", "  def", "  gh", "  cd"}},
      {"cut between wide characters",
       kKan + kJi + kKan,
       Filling{5, " ", 0, 0, true},
       {kKan + kJi, kKan}},
      // One column left: the wide character goes there all the same, rather than nowhere.
      {"a wide character where one column is left",
       kKan,
       Filling{5, " ", 4, 0, true},
       {"    " + kKan}},
      {"a gap of spaces within a line stays", "aa  bb", Filling{6, " ", 0, 2, false}, {"aa  bb"}},
      {"a break stands for the gap that it meets",
       "abcdef  gh",
       Filling{6, " ", 0, 2, false},
       {"abcdef", "  gh"}},
      {"and for all of it", "abcdef   gh", Filling{6, " ", 0, 2, false}, {"abcdef", "  gh"}},
      {"words joined by two spaces", "aa bb cc", Filling{7, "  ", 0, 0, true}, {"aa  bb", "cc"}},
      {"an empty text is an empty line", "", Filling{7, " ", 0, 2, false}, {""}},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(FillLines(Words(c.text), c.filling), c.lines) << c.name;
  }
  EXPECT_TRUE(FillLines({}, Filling{7, " ", 0, 0, true}).empty());
  // A word of words, such as a table's cell, is cut between them where it can be, not in its
  // padding.
  EXPECT_EQ(FillLines({"  a", "+1103% (+35.1 MiB)"}, Filling{12, "  ", 0, 2, true}),
            (std::vector<std::string>{"  a", "  +1103% ", "  (+35.1 ", "  MiB)"}));
  EXPECT_EQ(FillLines({"    3.18 MiB"}, Filling{8, " ", 0, 0, true}),
            (std::vector<std::string>{"    3.18", " MiB"}));
}

}  // namespace
