#include "report/export/export_forms.h"
#include "report/export/phrases.h"

#include <cmath>
#include <nlohmann/json.hpp>

#include "report/units.h"

namespace {

using Json = nlohmann::ordered_json;

Json Number(double value) { return std::isnan(value) ? Json() : Json(value); }

// The members of an object, in the order of the schema: added at the end, as the keys are known
// to differ, with room made for them at once.
class Members {
 public:
  explicit Members(size_t count) : object(Json::object()) {
    object.get_ref<Json::object_t&>().reserve(count);
  }
  Members& Add(const char* key, Json value) {
    object.get_ref<Json::object_t&>().emplace_back(key, std::move(value));
    return *this;
  }
  Json Take() { return std::move(object); }

 private:
  Json object;
};

// Sen's interval of the slope as [low, high], or null where there is no slope.
Json Interval(const MetricSummary& metric) {
  if (!metric.present || std::isnan(metric.slopeLowPerHour) ||
      std::isnan(metric.slopeHighPerHour)) {
    return Json();
  }
  return Json::array({RoundRate(metric.slopeLowPerHour), RoundRate(metric.slopeHighPerHour)});
}

Json MetricObject(const MetricSummary& metric) {
  auto figure = [&](int64_t value) { return metric.present ? Json(value) : Json(); };
  return Members(9)
      .Add("first", figure(metric.first))
      .Add("min", figure(metric.min))
      .Add("max", figure(metric.max))
      .Add("last", figure(metric.last))
      .Add("slope_per_h", metric.present ? Number(RoundRate(metric.slopePerHour)) : Json())
      .Add("slope_ci_per_h", Interval(metric))
      .Add("verdict", VerdictName(metric.verdict))
      .Add("p", metric.present ? Number(RoundP(metric.p)) : Json())
      .Add("evidence", metric.evidence)
      .Take();
}

class JsonExporter : public Exporter {
 public:
  void Begin(std::ostream& stream) override {
    out = &stream;
    *out << R"({"version": 1, "runs": [)";
  }

  void AddRun(const Run& run, const RunSummary& summary) override {
    static_cast<void>(run);
    Json grows = Json::array();
    for (Metric metric : summary.grows) {
      grows.push_back(MetricName(metric));
    }
    Members object(13);
    object.Add("file", summary.file)
        .Add("index", summary.index)
        .Add("label", DisplayLabel(summary))
        .Add("start", summary.start)
        .Add("samples", summary.samples)
        .Add("empty", summary.emptySamples)
        .Add("span_s", RoundSeconds(summary.spanS));
    for (Metric metric : kMetrics) {
      object.Add(MetricName(metric), MetricObject(summary[metric]));
    }
    object.Add("verdict", VerdictName(summary.verdict))
        .Add("grows", std::move(grows))
        .Add("evidence", summary.evidence);
    *out << (first ? "\n" : ",\n")
         << object.Take().dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
    first = false;
  }

  void Finish(const ReportContext& context, std::ostream& stream) override {
    static_cast<void>(context);
    stream << "\n]}\n";
  }

 private:
  std::ostream* out = nullptr;
  bool first = true;
};

}  // namespace

std::unique_ptr<Exporter> MakeJsonExporter() { return std::make_unique<JsonExporter>(); }
