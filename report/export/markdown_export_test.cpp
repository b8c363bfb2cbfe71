#include "report/export/export_forms.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "testing/report_summaries.h"

namespace {

using testing_support::KnownComparison;
using testing_support::KnownRuns;
using testing_support::Render;
using testing_support::SummarisedRun;

TEST(MarkdownExportTest, WritesAGitHubTableWithTheLabelsEscaped) {
  const std::string expected = R"(### perfwatch-report

| Run | File | Label | Verdict | VMEM trend | VMEM over the run | Start | Samples | Span | MEM first / peak / last | VMEM first / peak / last | Threads | Evidence |
|---:|---|---|---|---:|---|---|---:|---:|---:|---:|---:|---|
| 1 | a.csv | nightly leak | **grows** | +10.6 MiB/h | ▁▁▂▂▂▃▃▄▄▄▅▅▅▆▆▇▇▇██ | 02:03:04 PM | 500 | 8m20s | 4.20 MiB / 5.00 MiB / 4.88 MiB | 1.38 MiB / 13.7 MiB / 13.7 MiB | 1-2 | +12.3 MiB over 6m40s, +10.6 MiB/h, p &lt; 1e-9 |
| 2 | b.csv | run 2 at 11:59:58 PM | inconclusive | - | ▁▃▆█ | 11:59:58 PM | 4 (4 empty) | 3s | - | 2.00 MiB / 3.00 MiB / 3.00 MiB | 3 | only 3 samples after the warm-up |
| 3 | b.csv | a\|b, "c" &lt;d&gt; \*e\* \[f\](g) café crème brûlée | flat | 0 B/h | ▁▁▁▁▁▁▁▁▁▁▁▁▁▁▁▁▁▁▁▁ | 12:00:05 AM | 20 | 19s | 1000 B / 1.07 KiB / 1000 B | 1000 B / 1.07 KiB / 1000 B | 4 | flat |

3 runs of 5: 1 grows, 1 inconclusive, 1 flat.
)";
  EXPECT_EQ(Render(*MakeMarkdownExporter(), KnownRuns(), 5), expected);
  // The runs of one file have no File column.
  const std::string one = Render(*MakeMarkdownExporter(), {KnownRuns()[0]}, 1);
  EXPECT_NE(one.find("| Run | Label | Verdict |"), std::string::npos) << one;
  EXPECT_NE(one.find("| 1 | nightly leak | **grows**"), std::string::npos) << one;
}

TEST(MarkdownExportTest, AFlatRunReadsFlatWhateverItsFirstSamples) {
  // A server at 60 MiB whose first two samples, before its first request, are at 40 MiB: flat,
  // not a wall; a leak from 40 to 60 MiB rises.
  testing_support::SummarisedRun flat = KnownRuns()[0];
  testing_support::SummarisedRun leak = KnownRuns()[0];
  flat.run.samples.resize(60);
  leak.run.samples.resize(60);
  for (size_t i = 0; i < 60; ++i) {
    for (testing_support::SummarisedRun* run : {&flat, &leak}) {
      run->run.samples[i].elapsedS = static_cast<double>(i);
    }
    const int64_t mebibyte = 1 << 20;
    flat.run.samples[i].values[static_cast<size_t>(Metric::kVmem)] =
        (i < 2 ? 40 : 60) * mebibyte + static_cast<int64_t>(i % 3) * 4096;
    leak.run.samples[i].values[static_cast<size_t>(Metric::kVmem)] =
        40 * mebibyte + static_cast<int64_t>(i) * mebibyte / 3;
  }
  const std::string markdown = Render(*MakeMarkdownExporter(), {flat, leak}, 2);
  EXPECT_NE(markdown.find("| ▁▁▁▁▁▁▁▁▁▁▁▁▁▁▁▁▁▁▁▁ |"), std::string::npos) << markdown;
  EXPECT_NE(markdown.find("| ▁▁▂▂▂▃▃▃▄▄▅▅▅▆▆▆▇▇██ |"), std::string::npos) << markdown;
}

TEST(MarkdownExportTest, SparklineDrawsNoiseLowARiseHighAndTheGaps) {
  // The test runs in the C locale: the blocks do not depend on a UTF-8 one.
  testing_support::SummarisedRun run = KnownRuns()[0];
  run.run.samples.resize(6);
  for (size_t i = 0; i < run.run.samples.size(); ++i) {
    run.run.samples[i].elapsedS = static_cast<double>(i);
    // 40 KiB of noise on 64 MiB, no value at first and in the middle, then 8 MiB more.
    int64_t value = (64 << 20) + (i % 2 == 0 ? 0 : 40 << 10) + (i == 5 ? 8 << 20 : 0);
    run.run.samples[i].values[static_cast<size_t>(Metric::kVmem)] =
        i == 0 || i == 3 ? std::nullopt : std::optional<int64_t>(value);
  }
  std::string markdown = Render(*MakeMarkdownExporter(), {run}, 1);
  // Figure spaces for the gaps, which a browser neither trims nor runs together.
  EXPECT_NE(markdown.find("| \u2007\u2581\u2581\u2007\u2581\u2588 |"), std::string::npos)
      << markdown;
}

TEST(MarkdownExportTest, SaysWhenThereAreNoRuns) {
  EXPECT_EQ(Render(*MakeMarkdownExporter(), {}, 0), "### perfwatch-report\n\nNo runs.\n");
}

TEST(MarkdownExportTest, PutsTheComparisonAndItsAnswerFirst) {
  const std::vector<SummarisedRun> known = KnownRuns();
  const Comparison comparison = KnownComparison();
  const std::string markdown =
      Render(*MakeMarkdownExporter(), {known[0], known[2]}, 3, &comparison);
  const std::string expected = R"(### perfwatch-report

### Comparison

**The candidate is worse: VMEM level +12.0% (+12.0 MiB).**

Baseline: a.csv (1 run); candidate: b.csv (1 run).

| Metric | Figure | Answer | Baseline | n | Candidate | n | Change | p |
|---|---|---|---:|---:|---:|---:|---:|---:|
| VMEM | level | **worse** | 100 MiB ±0.50% | 1 | 112 MiB ±0.89% | 1 | +12.0% (+12.0 MiB) | &lt; 1e-9 |
| VMEM | peak | same | 120 MiB | 1 | 121 MiB | 1 | \~ | 0.41 |
| VMEM | trend | fixed | grows +3.52 GiB/h | 1 | flat 0 B/h | 1 | -3.52 GiB/h | 2.5e-05 |
| threads | level | too few to tell (the candidate: only 6 samples after the warm-up) | 4 threads ±0% | 1 | - | 0 |  |  |

### Runs

| Run | File | Label | Verdict |)";
  EXPECT_EQ(markdown.substr(0, expected.size()), expected) << markdown;
}

}  // namespace
