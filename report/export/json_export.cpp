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

// A run followed as it was recorded adds when each answer became certain (null: only at the
// end), and the planned span where it was known.
Json MetricObject(const MetricSummary& metric, const RunSummary& run) {
  auto figure = [&](int64_t value) { return metric.present ? Json(value) : Json(); };
  Members members(12);
  members.Add("first", figure(metric.first))
      .Add("min", figure(metric.min))
      .Add("max", figure(metric.max))
      .Add("last", figure(metric.last))
      .Add("onset_s", metric.present ? Number(RoundSeconds(metric.onsetS)) : Json())
      .Add("slope_per_h", metric.present ? Number(RoundRate(metric.slopePerHour)) : Json())
      .Add("slope_ci_per_h", Interval(metric))
      .Add("verdict", VerdictName(metric.verdict))
      .Add("p", metric.present ? Number(RoundP(metric.p)) : Json())
      .Add("evidence", metric.evidence);
  if (run.followed) {
    members.Add("decided_s", Number(RoundSeconds(metric.decidedS)));
    if (std::isfinite(run.plannedS)) {
      members.Add("planned_s", Number(RoundSeconds(run.plannedS)));
    }
  }
  return members.Take();
}

Json Pair(double low, double high) {
  if (!std::isfinite(low) || !std::isfinite(high)) {
    return Json();
  }
  return Json::array({low, high});
}

// Slopes as the runs' slope_per_h: to a thousandth of their unit, so that every platform
// writes the same.
double Rounded(const ComparisonRow& row, double value) {
  return row.figure == Figure::kTrend ? RoundRate(value) : value;
}

Json GroupObject(const ComparisonRow& row, const GroupFigures& group) {
  Members object(row.figure == Figure::kTrend ? 4 : 3);
  object.Add("n", group.runs)
      .Add("median", Number(Rounded(row, group.center)))
      .Add("ci", Pair(Rounded(row, group.low), Rounded(row, group.high)));
  if (row.figure == Figure::kTrend) {
    object.Add("grows", group.verdicts[static_cast<size_t>(Verdict::kGrows)]);
  }
  return object.Take();
}

Json GroupChoiceObject(const Comparison& comparison, Side side) {
  const GroupChoice& choice = comparison.choices[side];
  Members object(4);
  object.Add("file", choice.file.empty() ? Json() : Json(choice.file))
      .Add("runs_chosen", choice.runs.empty() ? Json() : Json(choice.runs))
      .Add("label", choice.label.empty() ? Json() : Json(choice.label))
      .Add("runs", comparison.runs[side]);
  return object.Take();
}

// The comparison object of the README, one row a line.
std::string ComparisonJson(const Comparison& comparison, const ReportContext& context) {
  Json judged = Json::array();
  for (Metric metric : kMetrics) {
    if (context.options.judged[static_cast<size_t>(metric)]) {
      judged.push_back(MetricName(metric));
    }
  }
  const char* outcomes[] = {"not worse", "worse", "too few to tell"};
  const auto Dump = [](const Json& json) {
    return json.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
  };
  std::string text =
      R"({"version": 1, "baseline": )" + Dump(GroupChoiceObject(comparison, Side::kBaseline)) +
      R"(, "candidate": )" + Dump(GroupChoiceObject(comparison, Side::kCandidate)) +
      R"(, "judged": )" + Dump(judged) + R"(, "answer": )" +
      Dump(outcomes[static_cast<size_t>(Outcome(comparison, context.options.judged))]) +
      R"(, "summary": )" + Dump(ComparisonSummaryText(comparison, context.options.judged)) +
      R"(, "rows": [)";
  const char* separator = "\n";
  for (const ComparisonRow& row : comparison.rows) {
    const char* basis = BasisName(row.basis);
    Members object(15);
    object.Add("metric", MetricName(row.metric))
        .Add("figure", FigureName(row.figure))
        .Add("baseline", GroupObject(row, row.groups[Side::kBaseline]))
        .Add("candidate", GroupObject(row, row.groups[Side::kCandidate]))
        .Add("change", Number(Rounded(row, row.change)))
        .Add("relative", Number(row.relative))
        .Add("shift", Number(row.shift))
        .Add("shift_ci", Pair(row.shiftLow, row.shiftHigh))
        .Add("least_change", Number(row.leastChange))
        .Add("p", Number(RoundP(row.p)))
        .Add("test", *basis == '\0' ? Json() : Json(basis))
        .Add("answer", AnswerName(row.answer))
        .Add("reason", row.reason.empty() ? Json() : Json(row.reason));
    text += separator + Dump(object.Take());
    separator = ",\n";
  }
  return text + "\n]}";
}

class JsonExporter : public Exporter {
 public:
  void Compare(const Comparison& groups) override { comparison = &groups; }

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
      object.Add(MetricName(metric), MetricObject(summary[metric], summary));
    }
    object.Add("verdict", VerdictName(summary.verdict))
        .Add("grows", std::move(grows))
        .Add("evidence", summary.evidence);
    if (summary.followed) {
      object.Add("decided_s", Number(RoundSeconds(summary.decidedS)));
      if (std::isfinite(summary.plannedS)) {
        object.Add("planned_s", Number(RoundSeconds(summary.plannedS)));
      }
    }
    *out << (first ? "\n" : ",\n")
         << object.Take().dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
    first = false;
  }

  void Finish(const ReportContext& context, std::ostream& stream) override {
    if (comparison == nullptr) {
      stream << "\n]}\n";
      return;
    }
    stream << "\n],\n\"comparison\": " << ComparisonJson(*comparison, context) << "}\n";
  }

 private:
  const Comparison* comparison = nullptr;
  std::ostream* out = nullptr;
  bool first = true;
};

}  // namespace

std::unique_ptr<Exporter> MakeJsonExporter() { return std::make_unique<JsonExporter>(); }
