#include "report/export/export_forms.h"

#include <gtest/gtest.h>

#include <regex>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include "report/text_encoding.h"
#include "testing/report_summaries.h"

namespace {

using testing_support::KnownRuns;
using testing_support::Render;

// The files of KnownRuns.
const std::vector<std::string> kFiles = {"a.csv", "b.csv"};

TEST(TableExportTest, PlainAsciiWhereTheTerminalIsNotUnicode) {
  const std::string expected =
      R"(                                                                               ----------- MEM ------------  ----------- VMEM -----------  threads
run  file   label                             start            samples   span     first      peak      last     first      peak      last  min  max   VMEM trend  verdict
  1  a.csv  nightly leak                      02:03:04 PM          500  8m20s  4.20 MiB  5.00 MiB  4.88 MiB  1.38 MiB  13.7 MiB  13.7 MiB    1    2  +10.6 MiB/h  grows (+12.3 MiB over 6m40s, +10.6 MiB/h, p < 1e-9)
  2  b.csv  run 2 at 11:59:58 PM              11:59:58 PM  4 (4 empty)     3s         -         -         -  2.00 MiB  3.00 MiB  3.00 MiB    3    3            -  inconclusive (only 3 samples after the warm-up)
  3  b.csv  a|b, "c" <d> *e* [f](g) caf? cr~  12:00:05 AM           20    19s    1000 B  1.07 KiB    1000 B    1000 B  1.07 KiB    1000 B    4    4        0 B/h  flat (flat)

3 runs: 1 grows, 1 inconclusive, 1 flat
)";
  EXPECT_EQ(Render(*MakeTableExporter(false, 0, kFiles), KnownRuns(), 3), expected);
}

TEST(TableExportTest, SparklinesAndTheLabelsCharactersOnAUnicodeTerminalOf140Columns) {
  const std::string expected =
      R"(                                                           ----------- VMEM -----------
run  label                                 samples   span     first      peak      last   VMEM trend                        verdict
  1  nightly leak                              500  8m20s  1.38 MiB  13.7 MiB  13.7 MiB  +10.6 MiB/h  ▁▁▂▂▂▃▃▄▄▄▅▅▅▆▆▇▇▇██  grows
     (+12.3 MiB over 6m40s, +10.6 MiB/h, p < 1e-9)
  2  run 2 at 11:59:58 PM              4 (4 empty)     3s  2.00 MiB  3.00 MiB  3.00 MiB            -  ▁▃▆█                  inconclusive
     (only 3 samples after the warm-up)
  3  a|b, "c" <d> *e* [f](g) café cr…           20    19s    1000 B  1.07 KiB    1000 B        0 B/h  ▁▁▁▁▁▁▁▁▁▁▁▁▁▁▁▁▁▁▁▁  flat
     (flat)

3 runs: 1 grows, 1 inconclusive, 1 flat
)";
  EXPECT_EQ(Render(*MakeTableExporter(true, 140, kFiles), KnownRuns(), 3), expected);
}

// The names of the columns in a table's heading line, in order.
std::vector<std::string> Headings(const std::string& table) {
  std::istringstream lines(table);
  for (std::string line; std::getline(lines, line);) {
    if (line.rfind("run  ", 0) == 0) {
      std::istringstream names(std::regex_replace(line, std::regex("  +"), "\t"));
      std::vector<std::string> shown;
      for (std::string name; std::getline(names, name, '\t');) {
        shown.push_back(name);
      }
      return shown;
    }
  }
  return {};
}

// A width shows the same columns whether the table is ASCII or not, as the README's table of
// widths says: at 120 the sparkline joins where the table is Unicode, and where it is ASCII,
// which has none, nothing does; its room counts all the same, so that MEM joins at 150 in both.
TEST(TableExportTest, AWidthShowsTheSameColumnsInAsciiAndInUnicode) {
  struct Case {
    size_t width;
    size_t columns;  // named in the heading, in both
    bool sparkline;  // in the Unicode table
  };
  for (const Case& c : {Case{97, 7, false}, Case{98, 9, false}, Case{119, 9, false},
                        Case{120, 9, true}, Case{149, 9, true}, Case{150, 12, true}}) {
    SCOPED_TRACE(c.width);
    const std::string ascii = Render(*MakeTableExporter(false, c.width, {"a.csv"}), KnownRuns(), 3);
    const std::string unicode =
        Render(*MakeTableExporter(true, c.width, {"a.csv"}), KnownRuns(), 3);
    EXPECT_EQ(Headings(ascii), Headings(unicode)) << ascii << unicode;
    EXPECT_EQ(Headings(ascii).size(), c.columns) << ascii;
    EXPECT_EQ(unicode.find("\u2581") != std::string::npos, c.sparkline) << unicode;
    EXPECT_EQ(ToAsciiText(ascii), ascii);
  }
  EXPECT_EQ(Render(*MakeTableExporter(false, 119, {"a.csv"}), KnownRuns(), 3),
            Render(*MakeTableExporter(false, 120, {"a.csv"}), KnownRuns(), 3));
}

// Where the start time of a known run's row is.
size_t StartColumn(const std::string& row) {
  for (const char* start : {"  12:00:05 AM  ", "  02:03:04 PM  ", "  11:59:58 PM  "}) {
    if (size_t at = row.find(start); at != std::string::npos) {
      return at;
    }
  }
  return std::string::npos;
}

TEST(TableExportTest, ManyRunsKeepOneHeaderAndEveryRowInItsColumns) {
  // More runs than the table holds back to measure its columns, at its full width: past them, the
  // run numbers take more digits and the labels more columns (the last one 31, what the 32 of a
  // label leave beside a run number one digit wider than those measured), and still every row
  // has its label whole and its columns where the first row has them.
  constexpr int kRuns = 10500;
  const std::string longest = "a label of thirty-one columns..";
  std::vector<testing_support::SummarisedRun> runs;
  for (int i = 1; i <= kRuns; ++i) {
    testing_support::SummarisedRun run = KnownRuns()[static_cast<size_t>(i % 3)];
    run.summary.index = i;
    run.summary.label = i == kRuns ? longest : "r" + std::to_string(i);
    runs.push_back(run);
  }
  std::istringstream table(Render(*MakeTableExporter(false, 0, kFiles), runs, kRuns));
  std::vector<std::string> lines;
  for (std::string line; std::getline(table, line);) {
    lines.push_back(line);
  }
  ASSERT_EQ(lines.size(), 2u + kRuns + 2u);
  EXPECT_EQ(lines[1].rfind(" run  file  ", 0), 0u) << lines[1];
  for (int i = 1; i <= kRuns; ++i) {
    const std::string& row = lines[static_cast<size_t>(i) + 1];
    int index = 0;
    std::istringstream(row) >> index;
    EXPECT_EQ(index, i) << row;
    const std::string label = i == kRuns ? longest : "r" + std::to_string(i);
    EXPECT_NE(row.find("  " + label + "  "), std::string::npos) << row;
    EXPECT_EQ(StartColumn(row), StartColumn(lines[2])) << row;
  }
  EXPECT_EQ(lines.back(), "10500 runs: 3500 grows, 3500 inconclusive, 3500 flat");
}

TEST(TableExportTest, ALaterRowWiderThanTheMeasuredOnesTakesItsRoomFromTheLabel) {
  std::vector<testing_support::SummarisedRun> runs;
  for (int i = 1; i <= 1001; ++i) {
    testing_support::SummarisedRun run = KnownRuns()[0];
    run.summary.index = i;
    run.summary.label = "a label that is much longer than the columns leave it";
    runs.push_back(run);
  }
  runs.back().summary.samples = 1234567;
  runs.back().summary.emptySamples = 1234567;
  std::istringstream table(Render(*MakeTableExporter(false, 80, kFiles), runs, 1001));
  std::vector<std::string> lines;
  for (std::string line; std::getline(table, line);) {
    EXPECT_LE(line.size(), 80u) << line;
    lines.push_back(line);
  }
  // The last row, its evidence under it, the empty line and the tally.
  ASSERT_GE(lines.size(), 5u);
  const std::string& last = lines[lines.size() - 4];
  const std::string& before = lines[lines.size() - 6];
  EXPECT_NE(last.find("1001  a label t~  1234567 (1234567 empty)"), std::string::npos) << last;
  // The columns after the label stay where they were.
  EXPECT_EQ(last.find(" 13.7 MiB "), before.find(" 13.7 MiB ")) << last << "\n" << before;
}

// The file column shows when the runs reported come from several files, whether the rows that
// measure the columns show it or not.
TEST(TableExportTest, TheFileColumnIsDecidedFromEveryRunReported) {
  struct Case {
    const char* why;
    std::vector<std::string> files;                 // the files read
    std::vector<std::pair<std::string, int>> runs;  // of each file, in order
    bool fileColumn;
  };
  const Case cases[] = {
      {"one file", {"a.csv"}, {{"a.csv", 1001}}, false},
      {"a second file after the measured rows",
       {"a.csv", "b.csv"},
       {{"a.csv", 1000}, {"b.csv", 1}},
       true},
      {"runs of one file of two", {"a.csv", "b.csv"}, {{"a.csv", 3}}, false},
      {"many runs of the last file", {"a.csv", "b.csv"}, {{"b.csv", 1001}}, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.why);
    std::vector<testing_support::SummarisedRun> runs;
    for (const auto& [file, count] : c.runs) {
      for (int i = 0; i < count; ++i) {
        testing_support::SummarisedRun run = KnownRuns()[0];
        run.summary.file = file;
        run.summary.index = static_cast<int>(runs.size()) + 1;
        runs.push_back(run);
      }
    }
    std::string table =
        Render(*MakeTableExporter(false, 0, c.files), runs, static_cast<int>(runs.size()));
    EXPECT_EQ(table.find("run  file  ") != std::string::npos, c.fileColumn) << table.substr(0, 400);
  }
}

}  // namespace
