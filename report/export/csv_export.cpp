#include "report/export/export_forms.h"
#include "report/export/phrases.h"

#include <string>
#include <string_view>

#include "report/units.h"

namespace {

// A text cell. One that a spreadsheet would take for a formula (it begins with = + - @, a tab or
// a carriage return) gets a leading ', as OWASP advises against CSV injection: a log, and so a
// label or a file name, can come from anywhere. Numbers are written without this.
std::string Field(const std::string& text) {
  std::string cell =
      !text.empty() && std::string_view("=+-@\t\r").find(text[0]) != std::string_view::npos
          ? "'" + text
          : text;
  if (cell.find_first_of(",\"\r\n") == std::string::npos) {
    return cell;
  }
  std::string quoted = "\"";
  for (char c : cell) {
    quoted += c;
    if (c == '"') {
      quoted += '"';
    }
  }
  return quoted + "\"";
}

// The metrics that grow: "vmem threads".
std::string GrowingMetrics(const RunSummary& summary) {
  std::string names;
  for (Metric metric : summary.grows) {
    names += names.empty() ? "" : " ";
    names += MetricName(metric);
  }
  return names;
}

// A figure of the comparison, empty where JSON has null; slopes rounded as in the JSON.
std::string Figure(const ComparisonRow& row, double value) {
  return DecimalText(row.figure == Figure::kTrend ? RoundRate(value) : value);
}

// One row of the comparison per metric and figure.
void WriteComparisonRow(std::ostream& out, const ComparisonRow& row) {
  out << MetricName(row.metric) << "," << FigureName(row.figure);
  for (Side side : kSides) {
    const GroupFigures& group = row.groups[side];
    out << "," << group.runs << "," << Figure(row, group.center) << "," << Figure(row, group.low)
        << "," << Figure(row, group.high) << ",";
    if (row.figure == Figure::kTrend) {
      out << group.verdicts[static_cast<size_t>(Verdict::kGrows)];
    }
  }
  out << "," << Figure(row, row.change) << "," << DecimalText(row.relative) << ","
      << DecimalText(row.shift) << "," << DecimalText(row.shiftLow) << ","
      << DecimalText(row.shiftHigh) << "," << DecimalText(row.leastChange) << ","
      << DecimalText(RoundP(row.p)) << "," << BasisName(row.basis) << "," << AnswerName(row.answer)
      << "," << Field(row.reason) << "\r\n";
}

class CsvExporter : public Exporter {
 public:
  // With a comparison the CSV is the comparison's rows in place of the runs'.
  void Compare(const Comparison& groups) override { comparison = &groups; }

  void Begin(std::ostream& stream) override {
    out = &stream;
    if (comparison != nullptr) {
      *out << "metric,figure";
      for (const char* group : {"baseline", "candidate"}) {
        for (const char* figure : {"n", "median", "low", "high", "grows"}) {
          *out << "," << group << "_" << figure;
        }
      }
      *out << ",change,relative,shift,shift_low,shift_high,least_change,p,test,answer,reason\r\n";
      return;
    }
    *out << "file,index,label,start,samples,empty,span_s";
    for (Metric metric : kMetrics) {
      for (const char* figure : {"first", "min", "max", "last", "slope_per_h", "verdict", "p"}) {
        *out << "," << MetricName(metric) << "_" << figure;
      }
    }
    *out << ",verdict,grows,evidence";
    // Columns added later come after those that scripts already count on.
    for (Metric metric : kMetrics) {
      for (const char* figure : {"onset_s", "slope_ci_low_per_h", "slope_ci_high_per_h"}) {
        *out << "," << MetricName(metric) << "_" << figure;
      }
    }
    *out << "\r\n";
  }

  void AddRun(const Run& run, const RunSummary& summary) override {
    static_cast<void>(run);
    if (comparison != nullptr) {
      return;
    }
    *out << Field(summary.file) << "," << summary.index << "," << Field(DisplayLabel(summary))
         << "," << summary.start << "," << summary.samples << "," << summary.emptySamples << ","
         << DecimalText(RoundSeconds(summary.spanS));
    for (Metric metric : kMetrics) {
      const MetricSummary& m = summary[metric];
      if (m.present) {
        *out << "," << m.first << "," << m.min << "," << m.max << "," << m.last << ","
             << DecimalText(RoundRate(m.slopePerHour)) << "," << VerdictName(m.verdict) << ","
             << DecimalText(RoundP(m.p));
      } else {
        *out << ",,,,,," << VerdictName(m.verdict) << ",";
      }
    }
    *out << "," << VerdictName(summary.verdict) << "," << GrowingMetrics(summary) << ","
         << Field(summary.evidence);
    for (Metric metric : kMetrics) {
      const MetricSummary& m = summary[metric];
      *out << "," << DecimalText(RoundSeconds(m.onsetS)) << ","
           << DecimalText(RoundRate(m.slopeLowPerHour)) << ","
           << DecimalText(RoundRate(m.slopeHighPerHour));
    }
    *out << "\r\n";
  }

  void Finish(const ReportContext& context, std::ostream& stream) override {
    static_cast<void>(context);
    if (comparison != nullptr) {
      for (const ComparisonRow& row : comparison->rows) {
        WriteComparisonRow(stream, row);
      }
    }
    stream.flush();
  }

 private:
  const Comparison* comparison = nullptr;
  std::ostream* out = nullptr;
};

}  // namespace

std::unique_ptr<Exporter> MakeCsvExporter() { return std::make_unique<CsvExporter>(); }
