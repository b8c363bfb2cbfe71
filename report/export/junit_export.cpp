#include "report/export/export_forms.h"

#include <array>
#include <cstddef>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "report/export/phrases.h"
#include "report/text_encoding.h"
#include "report/units.h"

namespace {

// Text as XML 1.0 holds it, in element content and in quoted attribute values alike: valid
// UTF-8 (ToUtf8Text), whose controls, and the two noncharacters U+FFFE and U+FFFF that XML
// forbids too, are U+FFFD, with & < > " ' written as references. U+FFFD itself is written as a
// reference as well: a reader that guesses a file's encoding takes the character in its bytes
// for a sign that the file is not UTF-8 (xunit-viewer then fails on the code page it guessed).
std::string XmlText(std::string_view text) {
  const std::string valid = ToUtf8Text(text);
  std::string escaped;
  escaped.reserve(valid.size());
  for (size_t at = 0; at < valid.size(); ++at) {
    const char c = valid[at];
    switch (c) {
      case '&':
        escaped += "&amp;";
        break;
      case '<':
        escaped += "&lt;";
        break;
      case '>':
        escaped += "&gt;";
        break;
      case '"':
        escaped += "&quot;";
        break;
      case '\'':
        escaped += "&apos;";
        break;
      default:
        // U+FFFD, U+FFFE and U+FFFF are EF BF BD, EF BF BE and EF BF BF.
        if (c == '\xEF' && at + 2 < valid.size() && valid[at + 1] == '\xBF' &&
            (valid[at + 2] == '\xBD' || valid[at + 2] == '\xBE' || valid[at + 2] == '\xBF')) {
          escaped += "&#xFFFD;";
          at += 2;
        } else {
          escaped += c;
        }
    }
  }
  return escaped;
}

// Lines of text, each as XmlText writes it, the line feeds between them kept.
std::string XmlLines(std::string_view text) {
  std::string escaped;
  for (size_t at = 0;;) {
    const size_t end = text.find('\n', at);
    escaped += XmlText(text.substr(at, end - at));
    if (end == std::string_view::npos) {
      return escaped;
    }
    escaped += '\n';
    at = end + 1;
  }
}

// Seconds as the schema's decimal, to the millisecond: "499.500".
std::string Seconds(double seconds) { return FormatFixed(RoundSeconds(seconds), 3); }

// One <testcase>, held until the suite's counts are known: its text before and after the lines
// of its evidence, and for a run, each metric's line (escaped), which Finish marks where --metric
// leaves the metric out.
enum class Outcome { kPass, kFailure, kSkipped };
struct HeldCase {
  Outcome outcome = Outcome::kPass;
  std::string before;
  std::array<std::string, kMetricCount> metricLines;
  std::string after;
};

HeldCase TestCase(const std::string& classname, const std::string& name, double seconds,
                  Outcome outcome, const std::string& message, const std::string& type) {
  HeldCase held;
  held.outcome = outcome;
  held.before = "<testcase classname=\"" + XmlText(classname) + "\" name=\"" + XmlText(name) +
                "\" time=\"" + Seconds(seconds) + "\">";
  switch (outcome) {
    case Outcome::kFailure:
      held.before +=
          "<failure message=\"" + XmlText(message) + "\" type=\"" + XmlText(type) + "\">";
      held.after = "</failure>";
      break;
    case Outcome::kSkipped:
      held.before += "<skipped message=\"" + XmlText(message) + "\"/><system-out>";
      held.after = "</system-out>";
      break;
    case Outcome::kPass:
      held.before += "<system-out>";
      held.after = "</system-out>";
      break;
  }
  held.after += "</testcase>\n";
  return held;
}

// A comparison's row as its test's text: both groups' figures, the change with its p, and the
// answer.
std::string RowLines(const ComparisonRow& row) {
  std::string lines = "baseline: " + GroupFigureText(row, Side::kBaseline) +
                      " (n=" + std::to_string(row.groups[Side::kBaseline].runs) +
                      ")\ncandidate: " + GroupFigureText(row, Side::kCandidate) +
                      " (n=" + std::to_string(row.groups[Side::kCandidate].runs) + ")";
  if (const std::string change = ChangeText(row); !change.empty()) {
    lines += "\nchange: " + change + ", " + FormatP(row.p) + " (" + BasisName(row.basis) + ")";
  }
  return lines + "\nanswer: " + AnswerText(row, true);
}

// The suite is written whole at the end, since its counts come before its tests: each run's
// test is held as its text, about 650 bytes, until then, up to testsHeld of them; one test
// stands for the runs after those, so that memory stays bounded however many runs a log holds.
class JunitExporter : public Exporter {
 public:
  explicit JunitExporter(size_t testsHeld) : limit(testsHeld) {}

  void Compare(const Comparison& groups) override { comparison = &groups; }

  void AddRun(const Run& run, const RunSummary& summary) override {
    static_cast<void>(run);
    totalSeconds += RoundSeconds(summary.spanS);
    // A comparison's tests are its rows, as --check judges them, not the runs.
    if (comparison != nullptr) {
      return;
    }
    const Outcome outcome = summary.verdict == Verdict::kGrows          ? Outcome::kFailure
                            : summary.verdict == Verdict::kInconclusive ? Outcome::kSkipped
                                                                        : Outcome::kPass;
    if (cases.size() >= limit) {
      rest.Add(summary, outcome);
      return;
    }
    HeldCase held = TestCase(summary.file, DisplayLabel(summary), summary.spanS, outcome,
                             summary.evidence, VerdictName(summary.verdict));
    for (Metric metric : kMetrics) {
      const MetricSummary& figures = summary[metric];
      held.metricLines[static_cast<size_t>(metric)] =
          XmlText(std::string(MetricName(metric)) + ": " + VerdictName(figures.verdict) +
                  (figures.evidence.empty() ? "" : " (" + figures.evidence + ")"));
    }
    cases.push_back(std::move(held));
  }

  void Finish(const ReportContext& context, std::ostream& out) override {
    const std::array<bool, kMetricCount>& judged = context.options.judged;
    if (comparison != nullptr) {
      const std::string classname = "compare " + GroupText(comparison->choices[Side::kBaseline]) +
                                    " against " + GroupText(comparison->choices[Side::kCandidate]);
      for (const ComparisonRow& row : comparison->rows) {
        // A metric that --metric leaves out is no test: --check does not judge it.
        if (!judged[static_cast<size_t>(row.metric)]) {
          continue;
        }
        const Outcome outcome = IsWorse(row.answer)             ? Outcome::kFailure
                                : row.answer == Answer::kTooFew ? Outcome::kSkipped
                                                                : Outcome::kPass;
        const std::string name =
            std::string(NamesOf(row.metric).heading) + " " + FigureName(row.figure);
        const std::string change = row.figure == Figure::kTrend ? "" : ChangeText(row);
        const std::string message =
            outcome == Outcome::kSkipped
                ? row.reason
                : name + " " + AnswerName(row.answer) + (change.empty() ? "" : " " + change);
        HeldCase held = TestCase(classname, name, 0, outcome, message, AnswerName(row.answer));
        held.before += XmlLines(RowLines(row));
        cases.push_back(std::move(held));
      }
    } else if (rest.runs > 0) {
      cases.push_back(rest.Test());
    } else if (cases.empty()) {
      // No run is what --check calls inconclusive: a skipped test says so.
      HeldCase none;
      none.outcome = Outcome::kSkipped;
      none.before =
          "<testcase classname=\"perfwatch-report\" name=\"no runs\" time=\"0.000\">"
          "<skipped message=\"no run was selected\"/></testcase>\n";
      cases.push_back(std::move(none));
    }
    int failures = 0;
    int skipped = 0;
    for (const HeldCase& held : cases) {
      failures += held.outcome == Outcome::kFailure ? 1 : 0;
      skipped += held.outcome == Outcome::kSkipped ? 1 : 0;
    }
    const std::string counts = " tests=\"" + std::to_string(cases.size()) + "\" failures=\"" +
                               std::to_string(failures) + "\" errors=\"0\" skipped=\"" +
                               std::to_string(skipped) + "\" time=\"" + Seconds(totalSeconds) +
                               "\"";
    out << "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<testsuites name=\"perfwatch-report\""
        << counts << ">\n<testsuite name=\"perfwatch-report\"" << counts << ">\n";
    for (const HeldCase& held : cases) {
      out << held.before;
      const char* separator = "";
      for (Metric metric : kMetrics) {
        const std::string& line = held.metricLines[static_cast<size_t>(metric)];
        if (!line.empty()) {
          out << separator << line << (judged[static_cast<size_t>(metric)] ? "" : "; not judged");
          separator = "\n";
        }
      }
      out << held.after;
    }
    out << "</testsuite>\n</testsuites>\n";
  }

 private:
  // The runs past the limit, as one test: it fails where one of them grows, and is skipped
  // where one is inconclusive and none grows, as --check would answer for them alone.
  struct Rest {
    int runs = 0;
    int growing = 0;
    int inconclusive = 0;
    std::string first;  // the first of them that gives the test its outcome, with its evidence
    int firstIndex = 0;
    int lastIndex = 0;
    double spanS = 0;

    void Add(const RunSummary& summary, Outcome outcome) {
      firstIndex = runs++ == 0 ? summary.index : firstIndex;
      lastIndex = summary.index;
      spanS += RoundSeconds(summary.spanS);
      if ((outcome == Outcome::kFailure && growing++ == 0) ||
          (outcome == Outcome::kSkipped && inconclusive++ == 0 && growing == 0)) {
        first = "run " + std::to_string(summary.index) + ", " + DisplayLabel(summary) + " (" +
                summary.file + "): " + summary.evidence;
      }
    }

    HeldCase Test() const {
      const Outcome outcome = growing > 0        ? Outcome::kFailure
                              : inconclusive > 0 ? Outcome::kSkipped
                                                 : Outcome::kPass;
      const std::string counts = std::to_string(growing) + (growing == 1 ? " grows, " : " grow, ") +
                                 std::to_string(inconclusive) + " inconclusive";
      HeldCase held = TestCase(
          "perfwatch-report",
          "runs " + std::to_string(firstIndex) + " to " + std::to_string(lastIndex) + " (" +
              RunCount(static_cast<size_t>(runs)) + " past the tests that the file holds)",
          spanS, outcome, counts + (first.empty() ? "" : "; " + first),
          outcome == Outcome::kFailure ? "grows" : "");
      held.before += XmlText(counts);
      return held;
    }
  };

  const size_t limit;
  Rest rest;
  const Comparison* comparison = nullptr;
  std::vector<HeldCase> cases;
  double totalSeconds = 0;
};

}  // namespace

std::unique_ptr<Exporter> MakeJunitExporter(size_t testsHeld) {
  return std::make_unique<JunitExporter>(testsHeld);
}

std::unique_ptr<Exporter> MakeJunitExporter() { return MakeJunitExporter(kJunitTestsHeld); }
