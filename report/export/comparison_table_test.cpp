/*
 * Renders one known comparison, and copies of it with a few figures or answers changed, through
 * WriteComparisonTable and checks the text that comes out. The first test compares the whole
 * table, the second narrows the width and checks what goes and what stays, and the third reads
 * just the last line. Table passes no width, so the first and third tests see unbroken lines.
 */
#include "report/export/comparison_table.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <regex>
#include <sstream>
#include <string>
#include <vector>

#include "report/text_encoding.h"
#include "testing/report_summaries.h"

namespace {

using testing_support::KnownComparison;

std::string Table(const Comparison& comparison, bool unicode,
                  std::array<bool, kMetricCount> judged = {false, true, true}) {
  std::ostringstream out;
  WriteComparisonTable(out, comparison, judged, unicode);
  return out.str();
}

TEST(ComparisonTableTest, AlignedRowsUnderTheMetricsAndTheLineThatSumsUp) {
  // The spaces count. "112 MiB +-0.89%" makes the candidate's column 15 wide, while the baseline's
  // 17 come from "grows +3.52 GiB/h".
  EXPECT_EQ(Table(KnownComparison(), false), R"(baseline a.csv (1 run), candidate b.csv (1 run)
                  baseline        candidate              change        p  answer
VMEM
  level    100 MiB +-0.50%  112 MiB +-0.89%  +12.0% (+12.0 MiB)   < 1e-9  worse
  peak             120 MiB          121 MiB                   ~     0.41  same
  trend  grows +3.52 GiB/h       flat 0 B/h         -3.52 GiB/h  2.5e-05  fixed
threads
  level     4 threads +-0%                -                               too few to tell
the candidate is worse: VMEM level +12.0% (+12.0 MiB)
)");
  // "±" takes one column where "+-" takes two, so the candidate's column shrinks to 14 and those
  // after it move left by one; the baseline's stays at 17.
  EXPECT_EQ(Table(KnownComparison(), true), R"(baseline a.csv (1 run), candidate b.csv (1 run)
                  baseline       candidate              change        p  answer
VMEM
  level     100 MiB ±0.50%  112 MiB ±0.89%  +12.0% (+12.0 MiB)   < 1e-9  worse
  peak             120 MiB         121 MiB                   ~     0.41  same
  trend  grows +3.52 GiB/h      flat 0 B/h         -3.52 GiB/h  2.5e-05  fixed
threads
  level      4 threads ±0%               -                               too few to tell
the candidate is worse: VMEM level +12.0% (+12.0 MiB)
)");
}

// The words of text, between its spaces and line breaks.
std::vector<std::string> WordsOf(const std::string& text) {
  std::vector<std::string> words;
  std::istringstream stream(text);
  for (std::string word; stream >> word;) {
    words.push_back(word);
  }
  return words;
}

TEST(ComparisonTableTest, NoLineIsLongerThanTheWidth) {
  // The full table takes 88 columns; below, the intervals go, then p, then each row takes two
  // lines, and where those do not fit either (below 55), each row's figures go on over as many
  // lines as they need, as the runs' table does. A table is never narrower than 20 columns, as
  // the runs' is not. Every answer stays, and below 55 every word of the rows.
  struct Case {
    size_t width;
    bool intervals;
    bool p;
  };
  std::ostringstream twoLines;
  // The longer of a row's two lines needs 53 columns (9 of indent, then 18 + 2 + 7 + 2 + 15), so
  // 55 still fits and serves as the reference for the narrower tables.
  WriteComparisonTable(twoLines, KnownComparison(), {false, true, true}, true, 55);
  // The full row is 7 + 17 + 14 + 18 + 7 + 15 and five gaps of 2, so 88. Without intervals it
  // still takes 84, so at 80 p goes too, which leaves 75; at 70 p is back, because the two-line
  // layout includes it.
  for (const Case& c :
       {Case{0, true, true}, Case{88, true, true}, Case{80, false, false}, Case{70, false, true},
        Case{55, false, true}, Case{50, false, true}, Case{40, false, true}, Case{30, false, true},
        Case{20, false, true}, Case{15, false, true}}) {
    std::ostringstream out;
    WriteComparisonTable(out, KnownComparison(), {false, true, true}, true, c.width);
    const std::string table = out.str();
    SCOPED_TRACE(std::to_string(c.width) + ":\n" + table);
    std::istringstream lines(table);
    for (std::string line; std::getline(lines, line);) {
      // Measured in columns, as "±" is two bytes in UTF-8. A width of 15 is held to 20, the least
      // that the writer uses.
      EXPECT_LE(DisplayWidth(line), c.width == 0 ? 88 : std::max<size_t>(c.width, 20)) << line;
    }
    EXPECT_EQ(table.find("\u00B1") != std::string::npos, c.intervals);
    EXPECT_EQ(table.find("2.5e-05") != std::string::npos, c.p);
    std::string joined = table;
    std::replace(joined.begin(), joined.end(), '\n', ' ');
    // A line break and the indent after it become one space, so an answer split over two lines is
    // still found.
    joined = std::regex_replace(joined, std::regex(" +"), " ");
    for (const char* answer : {"worse", "same", "fixed", "too few to tell"}) {
      EXPECT_NE(joined.find(answer), std::string::npos) << answer;
    }
    if (c.width > 0 && c.width < 55) {
      std::vector<std::string> words = WordsOf(table);
      // Checks that each word is there, not its place or count. A word cut in two fails, since
      // neither half equals it.
      for (const std::string& word : WordsOf(twoLines.str())) {
        EXPECT_NE(std::find(words.begin(), words.end(), word), words.end()) << word;
      }
    }
  }
}

TEST(ComparisonTableTest, TheLineThatSumsUpFollowsTheMetricsJudged) {
  const Comparison known = KnownComparison();
  Comparison none = known;
  none.runs[Side::kCandidate].clear();
  none.rows.clear();
  Comparison better = known;
  // Row 0 is VMEM's level and row 2 its trend. The copies build on each other, so an edit made
  // here carries on into the later ones until it is overwritten.
  better.rows[0].answer = Answer::kBetter;
  better.rows[0].change = -12 * 1024 * 1024;
  better.rows[0].relative = -0.12;
  Comparison same = better;
  same.rows[0].answer = Answer::kSame;
  same.rows[2].answer = Answer::kSame;
  // The leak left as it was: the candidate grows at 3.40 GiB/h, as the baseline at 3.52.
  Comparison still = same;
  still.rows[2].answer = Answer::kStillGrows;
  still.rows[2].groups[Side::kCandidate].center = 3.4 * 1024 * 1024 * 1024;
  Comparison slower = still;
  slower.rows[2].answer = Answer::kSlower;
  slower.rows[2].change = -0.12 * 1024 * 1024 * 1024;
  // -0.12 / 3.52 is -0.0341, the -3.41% expected below.
  slower.rows[2].relative = -0.12 / 3.52;
  Comparison faster = slower;
  faster.rows[2].answer = Answer::kFaster;
  // After the swap the baseline grows at 3.40 and the candidate at 3.52, so the same 0.12 is
  // divided by 3.40 and gives +3.53%.
  std::swap(faster.rows[2].groups[Side::kBaseline], faster.rows[2].groups[Side::kCandidate]);
  faster.rows[2].change = 0.12 * 1024 * 1024 * 1024;
  faster.rows[2].relative = 0.12 / 3.4;
  struct Case {
    const Comparison& comparison;
    std::array<bool, kMetricCount> judged;
    std::string line;
  };
  const Case cases[] = {
      {known, {false, true, true}, "the candidate is worse: VMEM level +12.0% (+12.0 MiB)"},
      {known,
       {false, false, true},
       "too few to tell: threads level (the candidate: only 6 samples after the warm-up)"},
      {known,
       {true, false, false},
       "the candidate is the same as the baseline: no change that counts"},
      {none, {false, true, true}, "too few to tell: the candidate has no runs"},
      {better,
       {false, true, false},
       "the candidate is better: VMEM fixed: slope -100% (0 B/h, against +3.52 GiB/h), level "
       "-12.0% (-12.0 MiB)"},
      {same,
       {false, true, false},
       "the candidate is the same as the baseline: no change that counts"},
      {still,
       {false, true, false},
       "the candidate is the same as the baseline: it still grows, as the baseline does, at the "
       "same rate: VMEM +3.40 GiB/h, against +3.52 GiB/h"},
      {slower,
       {false, true, false},
       "the candidate is better: VMEM slope -3.41% (+3.40 GiB/h, against +3.52 GiB/h)"},
      {faster,
       {false, true, false},
       "the candidate is worse: VMEM slope +3.53% (+3.52 GiB/h, against +3.40 GiB/h)"},
  };
  for (const Case& c : cases) {
    const std::string table = Table(c.comparison, true, c.judged);
    // The search starts before the final line break, so it finds the one that ends the line above:
    // in "a\nb\n" it starts at 2, finds 1, and the text from 2 on is "b\n".
    EXPECT_EQ(table.substr(table.rfind('\n', table.size() - 2) + 1), c.line + "\n");
  }
}

}  // namespace
