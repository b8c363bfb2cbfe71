#include "report/export/export_forms.h"
#include "report/export/phrases.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <nlohmann/json.hpp>

#include "report/units.h"

namespace {

using Json = nlohmann::ordered_json;

// JSON has no NaN; a default-constructed Json is null.
Json Number(double value) { return std::isnan(value) ? Json() : Json(value); }

// A run's object is written as text directly, byte for byte as Json::dump writes the object:
// building the object and taking it apart again cost more than the run's summary took to make.

void AppendNull(std::string& text) { text += "null"; }

void AppendInteger(std::string& text, int64_t value) {
  char digits[24];
  text.append(digits, std::to_chars(digits, digits + sizeof digits, value).ptr);
}

// As Json writes a floating-point number, with its own shortest digits; null where it is not
// finite, as for Number(NaN).
void AppendFloat(std::string& text, double value) {
  if (!std::isfinite(value)) {
    AppendNull(text);
    return;
  }
  char digits[64];
  text.append(digits, nlohmann::detail::to_chars(digits, digits + sizeof digits, value));
}

// Plain ASCII as it stands; anything else as Json escapes it, invalid UTF-8 replaced.
void AppendString(std::string& text, const std::string& value) {
  const bool plain = std::all_of(value.begin(), value.end(), [](char c) {
    return c >= 0x20 && c < 0x7F && c != '"' && c != '\\';
  });
  if (plain) {
    text += '"';
    text += value;
    text += '"';
  } else {
    text += Json(value).dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
  }
}

// "key": and the value that append writes.
template <typename Append>
void AppendMember(std::string& text, const char* key, Append&& append, bool first = false) {
  if (!first) {
    text += ',';
  }
  text += '"';
  text += key;
  text += "\":";
  append();
}

// A run followed as it was recorded adds when an answer became certain (null: only at the end),
// and the planned span where it was known.
void AppendFollowed(std::string& text, const RunSummary& run, double decidedS) {
  if (!run.followed) {
    return;
  }
  AppendMember(text, "decided_s", [&] { AppendFloat(text, RoundSeconds(decidedS)); });
  if (std::isfinite(run.plannedS)) {
    AppendMember(text, "planned_s", [&] { AppendFloat(text, RoundSeconds(run.plannedS)); });
  }
}

// A metric's figures, null where it has no values.
void AppendMetric(std::string& text, const MetricSummary& metric, const RunSummary& run) {
  const auto Figure = [&](int64_t value) {
    return [&text, &metric, value] {
      if (metric.present) {
        AppendInteger(text, value);
      } else {
        AppendNull(text);
      }
    };
  };
  const auto Rounded = [&](double value) {
    return [&text, &metric, value] {
      if (metric.present) {
        AppendFloat(text, value);
      } else {
        AppendNull(text);
      }
    };
  };
  text += '{';
  AppendMember(text, "first", Figure(metric.first), true);
  AppendMember(text, "min", Figure(metric.min));
  AppendMember(text, "max", Figure(metric.max));
  AppendMember(text, "last", Figure(metric.last));
  AppendMember(text, "onset_s", Rounded(metric.present ? RoundSeconds(metric.onsetS) : 0));
  AppendMember(text, "slope_per_h", Rounded(metric.present ? RoundRate(metric.slopePerHour) : 0));
  AppendMember(text, "slope_ci_per_h", [&] {
    if (!metric.present || std::isnan(metric.slopeLowPerHour) ||
        std::isnan(metric.slopeHighPerHour)) {
      AppendNull(text);
      return;
    }
    text += '[';
    AppendFloat(text, RoundRate(metric.slopeLowPerHour));
    text += ',';
    AppendFloat(text, RoundRate(metric.slopeHighPerHour));
    text += ']';
  });
  AppendMember(text, "verdict", [&] { AppendString(text, VerdictName(metric.verdict)); });
  AppendMember(text, "p", Rounded(metric.present ? RoundP(metric.p) : 0));
  AppendMember(text, "evidence", [&] { AppendString(text, metric.evidence); });
  AppendFollowed(text, run, metric.decidedS);
  text += '}';
}

// The members of an object, in the order of the schema: added at the end, as the keys are known
// to differ, with room made for them at once.
class Members {
 public:
  // An ordered_json object keeps its members in a vector, which is why it can reserve. The count
  // sets aside room and does not limit what may be added.
  explicit Members(size_t count) : object(Json::object()) {
    object.get_ref<Json::object_t&>().reserve(count);
  }
  // emplace_back skips the search for an equal key, so adding a key twice would write it twice.
  Members& Add(const char* key, Json value) {
    object.get_ref<Json::object_t&>().emplace_back(key, std::move(value));
    return *this;
  }
  // Moves the object out, so this is the last call on a Members.
  Json Take() { return std::move(object); }

 private:
  Json object;
};

// One bound that is NaN or infinite makes the whole interval null.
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

// Only trend rows have "grows", the group's count under the kGrows verdict, hence room for four
// members instead of three.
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
      R"({"version": 2, "baseline": )" + Dump(GroupChoiceObject(comparison, Side::kBaseline)) +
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
  // Keeps the address only, so the comparison must live until Finish has run.
  void Compare(const Comparison& groups) override { comparison = &groups; }

  void Begin(std::ostream& stream) override {
    out = &stream;
    *out << R"({"version": 1, "runs": [)";
  }

  void AddRun(const Run& run, const RunSummary& summary) override {
    static_cast<void>(run);
    text.assign(first ? "\n" : ",\n");
    text += '{';
    AppendMember(
        text, "file", [&] { AppendString(text, summary.file); }, true);
    AppendMember(text, "index", [&] { AppendInteger(text, summary.index); });
    AppendMember(text, "label", [&] { AppendString(text, DisplayLabel(summary)); });
    AppendMember(text, "start", [&] { AppendString(text, summary.start); });
    AppendMember(text, "samples", [&] { AppendInteger(text, summary.samples); });
    AppendMember(text, "empty", [&] { AppendInteger(text, summary.emptySamples); });
    AppendMember(text, "span_s", [&] { AppendFloat(text, RoundSeconds(summary.spanS)); });
    for (Metric metric : kMetrics) {
      AppendMember(text, MetricName(metric), [&] { AppendMetric(text, summary[metric], summary); });
    }
    AppendMember(text, "verdict", [&] { AppendString(text, VerdictName(summary.verdict)); });
    AppendMember(text, "grows", [&] {
      text += '[';
      for (size_t i = 0; i < summary.grows.size(); ++i) {
        if (i > 0) {
          text += ',';
        }
        AppendString(text, MetricName(summary.grows[i]));
      }
      text += ']';
    });
    AppendMember(text, "evidence", [&] { AppendString(text, summary.evidence); });
    AppendFollowed(text, summary, summary.decidedS);
    text += '}';
    out->write(text.data(), static_cast<std::streamsize>(text.size()));
    first = false;
  }

  void Finish(const ReportContext& context, std::ostream& stream) override {
    // Without a comparison the list and the document close together; with one, the list closes
    // alone and the final brace follows the comparison.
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
  std::string text;  // the run being written, its memory used again
};

}  // namespace

std::unique_ptr<Exporter> MakeJsonExporter() { return std::make_unique<JsonExporter>(); }
