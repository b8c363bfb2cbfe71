#include "report/export/export_forms.h"

#include <array>
#include <cctype>
#include <cmath>
#include <string>
#include <utility>
#include <vector>

#include "report/export/phrases.h"
#include "report/export/sparkline.h"
#include "report/units.h"

namespace {

// A gap in a sparkline: a space that a browser neither collapses nor trims at the cell's ends,
// as wide as a digit.
constexpr const char kFigureSpace[] = "\u2007";

// An invisible character that joins what it stands between: after an '@', it leaves no address
// for GitHub to link, which it finds in the text after the escapes have been read.
constexpr const char kWordJoiner[] = "\u2060";

// Whether text at at, in any case, is "www.".
bool IsWww(const std::string& text, size_t at) {
  if (text.size() - at < 4 || text[at + 3] != '.') {
    return false;
  }
  for (size_t i = at; i < at + 3; ++i) {
    if (std::tolower(static_cast<unsigned char>(text[i])) != 'w') {
      return false;
    }
  }
  return true;
}

// Text as one table cell: what Markdown or HTML would read as markup is escaped. So is what
// GitHub makes a link of by itself, which a log from anywhere may hold: the ':' of "://" (a URL)
// and the '.' of "www.", escaped, read the same and link nothing, and an e-mail address gets a
// word joiner after its '@'; and so is a '$', which GitHub takes for the start of a formula.
std::string Cell(const std::string& text) {
  std::string cell;
  for (size_t at = 0; at < text.size(); ++at) {
    const char c = text[at];
    switch (c) {
      case '<':
        cell += "&lt;";
        break;
      case '>':
        cell += "&gt;";
        break;
      case '&':
        cell += "&amp;";
        break;
      case '@':
        cell += c;
        cell += kWordJoiner;
        break;
      case ':':
        cell += text.compare(at + 1, 2, "//") == 0 ? "\\:" : ":";
        break;
      case '.':
        cell += at >= 3 && IsWww(text, at - 3) ? "\\." : ".";
        break;
      case '|':
      case '\\':
      case '`':
      case '*':
      case '_':
      case '[':
      case ']':
      case '#':
      case '~':
      case '!':
      case '$':
        cell += '\\';
        cell += c;
        break;
      default:
        cell += c;
    }
  }
  return cell;
}

std::string Sizes(const MetricSummary& metric) {
  if (!metric.present) {
    return "-";
  }
  return FormatBytes(static_cast<double>(metric.first)) + " / " +
         FormatBytes(static_cast<double>(metric.max)) + " / " +
         FormatBytes(static_cast<double>(metric.last));
}

// One number when the count never changed, such as "4", else a range such as "1-2".
std::string ThreadRange(const MetricSummary& threads) {
  if (!threads.present) {
    return "-";
  }
  std::string range = std::to_string(threads.min);
  return threads.max == threads.min ? range : range + "-" + std::to_string(threads.max);
}

// The comparison as a table of its own, and its summing-up in bold.
void WriteComparison(std::ostream& out, const Comparison& comparison,
                     const std::array<bool, kMetricCount>& judged) {
  std::string summary = ComparisonSummaryText(comparison, judged);
  summary[0] = static_cast<char>(std::toupper(static_cast<unsigned char>(summary[0])));
  out << "### Comparison\n\n**" << Cell(summary)
      << ".**\n\nBaseline: " << Cell(GroupText(comparison.choices[Side::kBaseline])) << " ("
      << RunCount(comparison.runs[Side::kBaseline].size())
      << "); candidate: " << Cell(GroupText(comparison.choices[Side::kCandidate])) << " ("
      << RunCount(comparison.runs[Side::kCandidate].size())
      << ").\n\n"
         "| Metric | Figure | Answer | Baseline | n | Candidate | n | Change | p |\n"
         "|---|---|---|---:|---:|---:|---:|---:|---:|\n";
  for (const ComparisonRow& row : comparison.rows) {
    std::string answer = Cell(AnswerText(row, true));
    if (IsWorse(row.answer)) {
      answer = "**" + answer + "**";
    }
    out << "| " << NamesOf(row.metric).heading << " | " << FigureName(row.figure) << " | " << answer
        << " | " << Cell(GroupFigureText(row, Side::kBaseline)) << " | "
        << row.groups[Side::kBaseline].runs << " | " << Cell(GroupFigureText(row, Side::kCandidate))
        << " | " << row.groups[Side::kCandidate].runs << " | " << Cell(ChangeText(row)) << " | "
        << (std::isfinite(row.p) ? Cell(FormatPValue(row.p)) : "") << " |\n";
  }
  out << "\n";
}

// The most runs that the summary lists: a job's summary holds at most 1 MiB, which about 2,500
// rows fill, and the rows wait for the end, so that the comparison and the File column can be
// decided before them.
constexpr int kMostRowsListed = 1000;

// The verdict and the trend first, where a narrow page shows them, then the figures and the
// evidence; the File column only where the runs come from several files.
class MarkdownExporter : public Exporter {
 public:
  // Stores a pointer, so the comparison has to outlive the call to Finish.
  void Compare(const Comparison& groups) override { comparison = &groups; }

  void AddRun(const Run& run, const RunSummary& summary) override {
    tally.Add(summary.verdict);
    if (++runs > kMostRowsListed) {
      return;
    }
    if (rows.empty()) {
      firstFile = summary.file;
    }
    severalFiles |= summary.file != firstFile;
    std::string verdict = VerdictName(summary.verdict);
    if (summary.verdict == Verdict::kGrows) {
      verdict = "**" + verdict + "**";
    }
    Row row;
    row.file = Cell(summary.file);
    row.start = "| " + std::to_string(summary.index) + " | ";
    row.rest = Cell(DisplayLabel(summary)) + " | " + verdict + " | " +
               TrendText(Metric::kVmem, summary[Metric::kVmem]) + " | " +
               Sparkline(run, kFigureSpace) + " | " + summary.start + " | " + SamplesText(summary) +
               " | " + FormatSpan(summary.spanS) + " | " + Sizes(summary[Metric::kMem]) + " | " +
               Sizes(summary[Metric::kVmem]) + " | " + ThreadRange(summary[Metric::kThreads]) +
               " | " + Cell(summary.evidence) + " |\n";
    rows.push_back(std::move(row));
  }

  void Finish(const ReportContext& context, std::ostream& stream) override {
    stream << "### perfwatch-report\n\n";
    if (comparison != nullptr) {
      WriteComparison(stream, *comparison, context.options.judged);
      stream << "### Runs\n\n";
    }
    if (runs == 0) {
      stream << "No runs.\n";
      return;
    }
    stream << "| Run | " << (severalFiles ? "File | " : "")
           << "Label | Verdict | VMEM trend | VMEM over the run | Start | Samples | Span | MEM "
              "first / peak / last | VMEM first / peak / last | Threads | Evidence |\n|---:|"
           << (severalFiles ? "---|" : "")
           << "---|---|---:|---|---|---:|---:|---:|---:|---:|---|\n";
    for (const Row& row : rows) {
      stream << row.start << (severalFiles ? row.file + " | " : "") << row.rest;
    }
    if (runs > kMostRowsListed) {
      stream << "\nThe first " << kMostRowsListed << " runs of " << runs
             << " are listed; every run is in the other forms (--export-json).\n";
    }
    stream << "\n" << tally.Text(context.totalRuns) << ".\n";
  }

 private:
  // A run's row, without its file, which waits for the end to know whether it is shown.
  struct Row {
    std::string start;
    std::string file;
    std::string rest;
  };

  const Comparison* comparison = nullptr;
  std::vector<Row> rows;
  std::string firstFile;
  bool severalFiles = false;
  int runs = 0;
  VerdictTally tally;
};

}  // namespace

std::unique_ptr<Exporter> MakeMarkdownExporter() { return std::make_unique<MarkdownExporter>(); }
