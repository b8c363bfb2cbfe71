#include "report/export/export_forms.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <nlohmann/json.hpp>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include "report/analysis/summary.h"
#include "testing/report_runs.h"

namespace {

using testing_support::MakeRun;
using testing_support::Noise;
using testing_support::SampleValues;

constexpr double kMiB = 1024 * 1024;

// The benchmark form of runs, summarised as the report summarises them, parsed back.
nlohmann::ordered_json Benchmark(const std::vector<Run>& runs, std::string* text = nullptr) {
  std::unique_ptr<Exporter> exporter = MakeBenchmarkExporter();
  std::ostringstream out;
  exporter->Begin(out);
  for (const Run& run : runs) {
    exporter->AddRun(run, Summarise(run, AnalysisOptions()));
  }
  exporter->Finish(ReportContext(), out);
  if (text != nullptr) {
    *text = out.str();
  }
  return nlohmann::ordered_json::parse(out.str());
}

// 120 samples a second apart around 200 MiB of VMEM and 100 MiB of MEM, with noise of up to
// 256 KiB, 4 threads; without MEM where withMem is false.
Run Steady(const std::string& label, int index, int samples = 120, bool withMem = true) {
  Run run = MakeRun(
      samples, 1,
      [&](double, Noise& noise) {
        const double jitter = noise.Uniform() * 256 * 1024;
        return SampleValues{withMem ? std::optional<double>(100 * kMiB + jitter) : std::nullopt,
                            200 * kMiB + jitter, 4.0};
      },
      static_cast<uint64_t>(index));
  run.label = label;
  run.index = index;
  return run;
}

std::vector<std::string> Names(const nlohmann::ordered_json& entries) {
  std::vector<std::string> names;
  for (const auto& entry : entries) {
    names.push_back(entry["name"]);
  }
  return names;
}

// What github-action-benchmark charts: per metric the level, the median after the warm-up with
// the half width of its interval as range, and the peak, with the verdict as extra.
TEST(BenchmarkExportTest, WritesEachMetricsLevelAndPeak) {
  const ::Run run = Steady("nightly", 1);
  std::string text;
  const nlohmann::ordered_json entries = Benchmark({run}, &text);
  ASSERT_EQ(entries.size(), 6u) << text;
  EXPECT_EQ(Names(entries),
            (std::vector<std::string>{"nightly: MEM level", "nightly: MEM peak",
                                      "nightly: VMEM level", "nightly: VMEM peak",
                                      "nightly: threads level", "nightly: threads peak"}));
  const RunSummary summary = Summarise(run, AnalysisOptions());
  std::vector<double> window;
  int64_t peak = 0;
  for (const Sample& sample : run.samples) {
    peak = std::max(peak, *sample[Metric::kVmem]);
    if (sample.elapsedS >= summary[Metric::kVmem].warmupEndS) {
      window.push_back(static_cast<double>(*sample[Metric::kVmem]));
    }
  }
  std::sort(window.begin(), window.end());
  const double median = window.size() % 2 == 1
                            ? window[window.size() / 2]
                            : (window[window.size() / 2 - 1] + window[window.size() / 2]) / 2;

  const nlohmann::ordered_json& level = entries[2];
  std::vector<std::string> keys;
  for (const auto& [key, value] : level.items()) {
    keys.push_back(key);
  }
  EXPECT_EQ(keys, (std::vector<std::string>{"name", "unit", "value", "range", "extra"}));
  EXPECT_EQ(level["unit"], "bytes");
  EXPECT_EQ(level["value"], median);
  // The interval of a median of blocks of noise up to 256 KiB wide is narrower than the noise.
  const std::string range = level["range"];
  ASSERT_EQ(range.rfind("\u00B1 ", 0), 0u) << range;
  const double half = std::stod(range.substr(3));
  EXPECT_GT(half, 0);
  EXPECT_LT(half, 128 * 1024);
  EXPECT_EQ(level["extra"], "flat: " + summary[Metric::kVmem].evidence +
                                "\nrun 1 of performance.csv at 02:03:04 PM");

  const nlohmann::ordered_json& vmemPeak = entries[3];
  EXPECT_EQ(vmemPeak["value"], static_cast<double>(peak));
  EXPECT_FALSE(vmemPeak.contains("range")) << vmemPeak;
  EXPECT_EQ(entries[4]["unit"], "threads");
  EXPECT_EQ(entries[4]["value"], 4.0);
  EXPECT_EQ(entries[4]["range"], "\u00B1 0");
}

// Names stay the same from one commit to the next: a run without a comment is named by its
// number, not its start time, and runs that share a label are told apart by their order.
TEST(BenchmarkExportTest, NamesAreTheLabelsMadeUnique) {
  const nlohmann::ordered_json entries = Benchmark(
      {Steady("nightly", 1), Steady("nightly", 2), Steady("nightly #2", 3), Steady("", 4)});
  const std::vector<std::string> names = Names(entries);
  for (const char* name : {"nightly: VMEM level", "nightly #2: VMEM level",
                           "nightly #2 #2: VMEM level", "run 4: VMEM level"}) {
    EXPECT_EQ(std::count(names.begin(), names.end(), name), 1) << name;
  }
  std::vector<std::string> sorted = names;
  std::sort(sorted.begin(), sorted.end());
  EXPECT_EQ(std::adjacent_find(sorted.begin(), sorted.end()), sorted.end());
}

// A run too short for the verdict has no level, as it counts for no comparison, but its peak;
// a metric without values has neither.
TEST(BenchmarkExportTest, LeavesOutWhatARunDoesNotHave) {
  const nlohmann::ordered_json entries =
      Benchmark({Steady("short", 1, 5), Steady("no mem", 2, 120, false)});
  EXPECT_EQ(Names(entries),
            (std::vector<std::string>{"short: MEM peak", "short: VMEM peak", "short: threads peak",
                                      "no mem: VMEM level", "no mem: VMEM peak",
                                      "no mem: threads level", "no mem: threads peak"}));
  EXPECT_EQ(entries[0]["extra"].get<std::string>().rfind("inconclusive: only ", 0), 0u)
      << entries[0];

  std::string text;
  EXPECT_EQ(Benchmark({}, &text), nlohmann::ordered_json::array());
  EXPECT_EQ(text, "[]\n");
}

}  // namespace
