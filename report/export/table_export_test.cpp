#include "report/export/export_forms.h"

#include <gtest/gtest.h>

#include <sstream>
#include <string>
#include <vector>

#include "testing/report_summaries.h"

namespace {

using testing_support::KnownRuns;
using testing_support::Render;

TEST(TableExportTest, PlainAsciiWhereTheTerminalIsNotUnicode) {
  const std::string expected =
      R"(                                                                               ----------- MEM ------------  ----------- VMEM -----------  threads
run  file   label                             start            samples   span     first      peak      last     first      peak      last  min  max   VMEM trend  verdict
  1  a.csv  nightly leak                      02:03:04 PM          500  8m20s  4.20 MiB  5.00 MiB  4.88 MiB  1.38 MiB  13.7 MiB  13.7 MiB    1    2  +10.6 MiB/h  grows (+12.3 MiB over 6m40s, +10.6 MiB/h, p < 1e-9)
  2  b.csv  run 2 at 11:59:58 PM              11:59:58 PM  4 (4 empty)     3s         -         -         -  2.00 MiB  3.00 MiB  3.00 MiB    3    3            -  inconclusive (only 3 samples after the warm-up)
  3  b.csv  a|b, "c" <d> *e* [f](g) caf? cr~  12:00:05 AM           20    19s    1000 B  1.07 KiB    1000 B    1000 B  1.07 KiB    1000 B    4    4        0 B/h  flat (flat)

3 runs: 1 grows, 1 inconclusive, 1 flat
)";
  EXPECT_EQ(Render(*MakeTableExporter(false), KnownRuns(), 3), expected);
}

TEST(TableExportTest, SparklinesAndTheLabelsCharactersOnAUnicodeTerminal) {
  const std::string expected =
      R"(                                                                               ----------- MEM ------------  ----------- VMEM -----------  threads
run  file   label                             start            samples   span     first      peak      last     first      peak      last  min  max   VMEM trend  verdict
  1  a.csv  nightly leak                      02:03:04 PM          500  8m20s  4.20 MiB  5.00 MiB  4.88 MiB  1.38 MiB  13.7 MiB  13.7 MiB    1    2  +10.6 MiB/h  grows (+12.3 MiB over 6m40s, +10.6 MiB/h, p < 1e-9)  ▁▂▂▂▃▃▃▄▄▄▅▅▆▆▆▇▇▇██
  2  b.csv  run 2 at 11:59:58 PM              11:59:58 PM  4 (4 empty)     3s         -         -         -  2.00 MiB  3.00 MiB  3.00 MiB    3    3            -  inconclusive (only 3 samples after the warm-up)      ▁▃▆█
  3  b.csv  a|b, "c" <d> *e* [f](g) café cr…  12:00:05 AM           20    19s    1000 B  1.07 KiB    1000 B    1000 B  1.07 KiB    1000 B    4    4        0 B/h  flat (flat)                                          ▁▁▁▁▁▁▁▁▁▁▁▁▁▁▁▁▁▁▁▁

3 runs: 1 grows, 1 inconclusive, 1 flat
)";
  EXPECT_EQ(Render(*MakeTableExporter(true), KnownRuns(), 3), expected);
}

// The sparkline that ends the one row of a run whose VMEM takes these values in turn.
std::string SparklineOf(const std::vector<int64_t>& vmem) {
  testing_support::SummarisedRun run = KnownRuns()[2];
  run.run.samples.clear();
  for (size_t i = 0; i < vmem.size(); ++i) {
    Sample sample;
    sample.elapsedS = static_cast<double>(i);
    sample.values[static_cast<size_t>(Metric::kVmem)] = vmem[i];
    run.run.samples.push_back(sample);
  }
  std::string table = Render(*MakeTableExporter(true), {run}, 1);
  std::string row = table.substr(0, table.find("\n\n"));
  row = row.substr(row.rfind('\n') + 1);
  return row.substr(row.rfind("  ") + 2);
}

TEST(TableExportTest, SparklineDrawsNoiseLowAndARiseThatCountsHigh) {
  constexpr int64_t kMiB = 1 << 20;
  std::vector<int64_t> noise;
  std::vector<int64_t> rise;
  for (int64_t i = 0; i < 20; ++i) {
    noise.push_back(16 * kMiB + (i % 2 == 0 ? 4096 : -4096));
    rise.push_back(16 * kMiB + i * kMiB / 10);
  }
  // 8 KiB on 16 MiB is far below the least growth that counts: a line along the bottom.
  std::string bottom;
  for (int i = 0; i < 20; ++i) {
    bottom += "\u2581";
  }
  EXPECT_EQ(SparklineOf(noise), bottom);
  // 1.9 MiB is more: it climbs to the top.
  std::string climb = SparklineOf(rise);
  EXPECT_EQ(climb.substr(0, 3), "\u2581");
  EXPECT_EQ(climb.substr(climb.size() - 3), "\u2588");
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

TEST(TableExportTest, ManyRunsKeepOneHeaderAndEveryRow) {
  // More runs than the table holds back to measure its columns.
  std::vector<testing_support::SummarisedRun> runs;
  for (int i = 1; i <= 2500; ++i) {
    testing_support::SummarisedRun run = KnownRuns()[static_cast<size_t>(i % 3)];
    run.summary.index = i;
    runs.push_back(run);
  }
  std::istringstream table(Render(*MakeTableExporter(false), runs, 2500));
  std::vector<std::string> lines;
  for (std::string line; std::getline(table, line);) {
    lines.push_back(line);
  }
  ASSERT_EQ(lines.size(), 2u + 2500u + 2u);
  EXPECT_EQ(lines[1].rfind(" run  file  ", 0), 0u) << lines[1];
  for (int i = 1; i <= 2500; ++i) {
    const std::string& row = lines[static_cast<size_t>(i) + 1];
    int index = 0;
    std::istringstream(row) >> index;
    EXPECT_EQ(index, i) << row;
    // The columns measured on the first rows hold for the later ones.
    EXPECT_EQ(StartColumn(row), StartColumn(lines[2])) << row;
  }
  EXPECT_EQ(lines.back(), "2500 runs: 833 grows, 834 inconclusive, 833 flat");
}

}  // namespace
