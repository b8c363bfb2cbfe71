/*
 * Checks the JSON exporter's output character for character against literal documents. Each test
 * renders fixture runs through a fresh exporter into one string and compares it with the expected
 * text, then has nlohmann::json parse that string. The comparison fixes key order, spacing, line
 * breaks and number formatting, while the parse shows that the expected text is itself valid JSON.
 * The cases cover three runs, no runs, and two runs followed by a comparison.
 */
#include "report/export/export_forms.h"

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "testing/report_summaries.h"

namespace {

using testing_support::KnownComparison;
using testing_support::KnownRuns;
using testing_support::Render;
using testing_support::SummarisedRun;

// The interface that dashboards read: the README documents it, so its text is fixed here.
TEST(JsonExportTest, WritesTheDocumentedSchema) {
  // The three runs cover different cases: one that grows, one with too few samples and one that is
  // flat. Figures that don't exist are null, not 0: the second run has 4 samples, all 4 empty for
  // mem, so every mem figure is null. Slopes are in bytes per hour, so 11114905.6 / 1048576 gives
  // the 10.6 MiB/h of the evidence. The third label checks that quotes are escaped and accented
  // letters stay as UTF-8.
  const std::string expected = R"({"version": 1, "runs": [
{"file":"a.csv","index":1,"label":"nightly leak","start":"02:03:04 PM","samples":500,"empty":0,"span_s":499.5,"mem":{"first":4399104,"min":4390912,"max":5242880,"last":5111808,"onset_s":null,"slope_per_h":209715.2,"slope_ci_per_h":null,"verdict":"flat","p":0.421,"evidence":"+0.1 MiB over 6m40s, +0.2 MiB/h, p = 0.42"},"vmem":{"first":1445888,"min":1445888,"max":14342144,"last":14342144,"onset_s":99.877,"slope_per_h":11114905.6,"slope_ci_per_h":[9961472.0,12320768.0],"verdict":"grows","p":1.23e-12,"evidence":"+12.3 MiB over 6m40s, +10.6 MiB/h, p < 1e-9"},"threads":{"first":1,"min":1,"max":2,"last":2,"onset_s":null,"slope_per_h":0.0,"slope_ci_per_h":null,"verdict":"flat","p":0.5,"evidence":"0 threads"},"verdict":"grows","grows":["vmem"],"evidence":"+12.3 MiB over 6m40s, +10.6 MiB/h, p < 1e-9"},
{"file":"b.csv","index":2,"label":"run 2 at 11:59:58 PM","start":"11:59:58 PM","samples":4,"empty":4,"span_s":3.0,"mem":{"first":null,"min":null,"max":null,"last":null,"onset_s":null,"slope_per_h":null,"slope_ci_per_h":null,"verdict":"inconclusive","p":null,"evidence":""},"vmem":{"first":2097152,"min":2097152,"max":3145728,"last":3145728,"onset_s":null,"slope_per_h":null,"slope_ci_per_h":null,"verdict":"inconclusive","p":null,"evidence":"only 3 samples after the warm-up"},"threads":{"first":3,"min":3,"max":3,"last":3,"onset_s":null,"slope_per_h":null,"slope_ci_per_h":null,"verdict":"inconclusive","p":null,"evidence":"only 3 samples after the warm-up"},"verdict":"inconclusive","grows":[],"evidence":"only 3 samples after the warm-up"},
{"file":"b.csv","index":3,"label":"a|b, \"c\" <d> *e* [f](g) café crème brûlée","start":"12:00:05 AM","samples":20,"empty":0,"span_s":19.0,"mem":{"first":1000,"min":900,"max":1100,"last":1000,"onset_s":null,"slope_per_h":-36.0,"slope_ci_per_h":null,"verdict":"flat","p":0.9,"evidence":"flat"},"vmem":{"first":1000,"min":900,"max":1100,"last":1000,"onset_s":null,"slope_per_h":0.0,"slope_ci_per_h":null,"verdict":"flat","p":0.9,"evidence":"flat"},"threads":{"first":4,"min":4,"max":4,"last":4,"onset_s":null,"slope_per_h":0.0,"slope_ci_per_h":null,"verdict":"flat","p":1.0,"evidence":"flat"},"verdict":"flat","grows":[],"evidence":"flat"}
]}
)";
  std::string json = Render(*MakeJsonExporter(), KnownRuns(), 3);
  EXPECT_EQ(json, expected);
  EXPECT_TRUE(nlohmann::json::accept(json));
}

// With no runs the line break after the opening bracket is still written, so the closing "]}"
// keeps a line of its own, as it does after real runs.
TEST(JsonExportTest, NoRunsIsAnEmptyList) {
  std::string json = Render(*MakeJsonExporter(), {}, 0);
  EXPECT_EQ(json, "{\"version\": 1, \"runs\": [\n]}\n");
  EXPECT_TRUE(nlohmann::json::accept(json));
}

// The comparison object, as the README documents it: after the runs, one row a line.
TEST(JsonExportTest, WritesTheComparisonAfterTheRuns) {
  const std::vector<SummarisedRun> known = KnownRuns();
  const Comparison comparison = KnownComparison();
  // Leaves out the second run, so the indexes 1 and 3 in the runs match the "runs" lists of the
  // two groups below.
  const std::string json = Render(*MakeJsonExporter(), {known[0], known[2]}, 3, &comparison);
  // The json delimiter is needed because the summary holds a parenthesis followed by a quote,
  // which would end a plain raw string. In the first row, change is the difference of the medians,
  // 117440512 - 104857600 = 12582912, and relative divides it by the baseline, giving 0.12; shift
  // is a figure of its own. Only the trend row's groups carry "grows". The last row has no
  // candidate runs, so its figures and test are null and its reason is filled.
  const std::string expected = R"json(],
"comparison": {"version": 2, "baseline": {"file":"a.csv","runs_chosen":null,"label":null,"runs":[1]}, "candidate": {"file":"b.csv","runs_chosen":null,"label":null,"runs":[3]}, "judged": ["mem","vmem","threads"], "answer": "worse", "summary": "the candidate is worse: VMEM level +12.0% (+12.0 MiB)", "rows": [
{"metric":"vmem","figure":"level","baseline":{"n":1,"median":104857600.0,"ci":[104333312.0,105119744.0]},"candidate":{"n":1,"median":117440512.0,"ci":[116391936.0,117964800.0]},"change":12582912.0,"relative":0.12,"shift":12320768.0,"shift_ci":[12058624.0,13107200.0],"least_change":5242880.0,"p":1.23e-11,"test":"blocks","answer":"worse","reason":null},
{"metric":"vmem","figure":"peak","baseline":{"n":1,"median":125829120.0,"ci":null},"candidate":{"n":1,"median":126877696.0,"ci":null},"change":1048576.0,"relative":0.008333333333333333,"shift":524288.0,"shift_ci":[-1048576.0,3145728.0],"least_change":6291456.0,"p":0.412,"test":"blocks","answer":"same","reason":null},
{"metric":"vmem","figure":"trend","baseline":{"n":1,"median":3774873600.0,"ci":[3145728000.0,4194304000.0],"grows":1},"candidate":{"n":1,"median":0.0,"ci":[-104857600.0,104857600.0],"grows":0},"change":-3774873600.0,"relative":-1.0,"shift":null,"shift_ci":null,"least_change":null,"p":2.5e-05,"test":"intervals","answer":"fixed","reason":null},
{"metric":"threads","figure":"level","baseline":{"n":1,"median":4.0,"ci":[4.0,4.0]},"candidate":{"n":0,"median":null,"ci":null},"change":null,"relative":null,"shift":null,"shift_ci":null,"least_change":null,"p":null,"test":null,"answer":"too few to tell","reason":"the candidate: only 6 samples after the warm-up"}
]}}
)json";
  // Has to stop the test here: with no match, substr below would get npos and throw
  // std::out_of_range instead of showing the JSON.
  ASSERT_NE(json.find("],\n\"comparison\""), std::string::npos) << json;
  // Compares from the end of the runs to the end of the document, closing braces and final line
  // feed included.
  EXPECT_EQ(json.substr(json.find("],\n\"comparison\"")), expected);
  EXPECT_TRUE(nlohmann::json::accept(json));
}

}  // namespace
