#include "report/export/export_forms.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <nlohmann/json.hpp>
#include <string>
#include <unordered_map>
#include <unordered_set>

#include "report/analysis/rank_tests.h"
#include "report/export/phrases.h"
#include "report/units.h"

namespace {

using Json = nlohmann::ordered_json;

// One figure as the benchmark tool takes it; range is left out where there is no interval.
Json Entry(const std::string& name, Metric metric, double value, double halfWidth,
           const std::string& extra) {
  Json entry = Json::object();
  entry["name"] = name;
  entry["unit"] = metric == Metric::kThreads ? "threads" : "bytes";
  entry["value"] = value;
  if (std::isfinite(halfWidth)) {
    entry["range"] = "\u00B1 " + DecimalText(halfWidth);
  }
  entry["extra"] = extra;
  return entry;
}

// The array of github-action-benchmark's customSmallerIsBetter tool, an entry a line, each run's
// written as it comes: its level and peak of each metric with values.
class BenchmarkExporter : public Exporter {
 public:
  void Begin(std::ostream& stream) override {
    out = &stream;
    *out << "[";
  }

  void AddRun(const Run& run, const RunSummary& summary) override {
    static_cast<void>(run);
    // The level and its blocks, as the comparison takes them of a group of one run.
    const ComparedRun compared = CompareFigures(summary, true);
    const std::string name = UniqueName(summary);
    const std::string where =
        "run " + std::to_string(summary.index) + " of " + summary.file + " at " + summary.start;
    for (Metric metric : kMetrics) {
      const MetricSummary& figures = summary[metric];
      if (!figures.present) {
        continue;
      }
      const ComparedMetric& figure = compared.metrics[static_cast<size_t>(metric)];
      const std::string extra = std::string(VerdictName(figures.verdict)) +
                                (figures.evidence.empty() ? "" : ": " + figures.evidence) + "\n" +
                                where;
      const std::string prefix = name + ": " + NamesOf(metric).heading;
      // A run too short for the verdict has no level, as it counts for no comparison.
      if (figure.conclusive) {
        const MedianBounds bounds = MedianInterval(figure.blockMedians);
        const double half = std::max(bounds.high - figure.level, figure.level - bounds.low);
        Write(Entry(prefix + " level", metric, figure.level, half, extra));
      }
      Write(Entry(prefix + " peak", metric, static_cast<double>(figures.max),
                  std::numeric_limits<double>::quiet_NaN(), extra));
    }
  }

  void Finish(const ReportContext& context, std::ostream& stream) override {
    static_cast<void>(context);
    stream << (first ? "]\n" : "\n]\n");
  }

 private:
  void Write(const Json& entry) {
    *out << (first ? "\n" : ",\n")
         << entry.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
    first = false;
  }

  // The run's name in the chart: its comment, or "run 3" without one (its start time changes
  // from one commit to the next); a name that an earlier run took gets " #2", " #3", ... in the
  // order of the runs. Past kNamesKept names, so that memory stays bounded however many runs a
  // log holds, a run's number makes its name unique: "LABEL (run 51234)".
  std::string UniqueName(const RunSummary& summary) {
    const std::string base =
        summary.label.empty() ? "run " + std::to_string(summary.index) : summary.label;
    if (taken.size() >= kNamesKept) {
      return summary.label.empty() ? base : base + " (run " + std::to_string(summary.index) + ")";
    }
    std::string name = base;
    for (int& count = repeats[base]; !taken.insert(name).second;) {
      name = base + " #" + std::to_string(++count + 1);
    }
    return name;
  }

  static constexpr size_t kNamesKept = 50000;
  std::ostream* out = nullptr;
  bool first = true;
  std::unordered_set<std::string> taken;
  std::unordered_map<std::string, int> repeats;
};

}  // namespace

std::unique_ptr<Exporter> MakeBenchmarkExporter() { return std::make_unique<BenchmarkExporter>(); }
