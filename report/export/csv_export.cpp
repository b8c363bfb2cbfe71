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

class CsvExporter : public Exporter {
 public:
  void Begin(std::ostream& stream) override {
    out = &stream;
    *out << "file,index,label,start,samples,empty,span_s";
    for (Metric metric : kMetrics) {
      for (const char* figure : {"first", "min", "max", "last", "slope_per_h", "verdict", "p"}) {
        *out << "," << MetricName(metric) << "_" << figure;
      }
    }
    *out << ",verdict,grows,evidence\r\n";
  }

  void AddRun(const Run& run, const RunSummary& summary) override {
    static_cast<void>(run);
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
         << Field(summary.evidence) << "\r\n";
  }

  void Finish(const ReportContext& context, std::ostream& stream) override {
    static_cast<void>(context);
    stream.flush();
  }

 private:
  std::ostream* out = nullptr;
};

}  // namespace

std::unique_ptr<Exporter> MakeCsvExporter() { return std::make_unique<CsvExporter>(); }
