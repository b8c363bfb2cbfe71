#include "report/export/comparison_table.h"

#include <algorithm>
#include <cmath>
#include <string>
#include <vector>

#include "report/export/phrases.h"
#include "report/text_encoding.h"
#include "report/units.h"

namespace {

enum Column { kFigure, kBaseline, kCandidate, kChange, kP, kAnswer, kColumnCount };
using Row = std::array<std::string, kColumnCount>;
constexpr bool kRightAligned[kColumnCount] = {false, true, true, true, true, false};
// A row that names a metric, above its figures.
constexpr const char* kMetricRow = "\x01";

// Text of a cell as the table is written: ASCII but for unicode, "±" as "+-".
std::string Cell(const std::string& utf8, bool unicode) {
  if (unicode) {
    return utf8;
  }
  std::string text;
  for (size_t at = 0; at < utf8.size(); ++at) {
    if (utf8.compare(at, 2, "\u00B1") == 0) {
      text += "+-";
      ++at;
    } else {
      text += utf8[at];
    }
  }
  return ToAsciiText(text);
}

// A group's figure, with the runs that count where they are fewer than the group's runs.
std::string GroupCell(const ComparisonRow& row, Side side, size_t groupRuns, bool unicode) {
  const int runs = side == Side::kBaseline ? row.baseline.runs : row.candidate.runs;
  std::string text = Cell(GroupFigureText(row, side), unicode);
  if (static_cast<size_t>(runs) != groupRuns && runs > 0) {
    text += " (n=" + std::to_string(runs) + ")";
  }
  return text;
}

}  // namespace

void WriteComparisonTable(std::ostream& out, const Comparison& comparison,
                          const std::array<bool, kMetricCount>& judged, bool unicode) {
  const size_t baselineRuns = comparison.baselineRuns.size();
  const size_t candidateRuns = comparison.candidateRuns.size();
  out << Cell("baseline " + GroupText(comparison.baselineChoice) + " (" + RunCount(baselineRuns) +
                  "), candidate " + GroupText(comparison.candidateChoice) + " (" +
                  RunCount(candidateRuns) + ")",
              unicode)
      << "\n";
  std::vector<Row> rows = {{"", "baseline", "candidate", "change", "p", "answer"}};
  for (const ComparisonRow& row : comparison.rows) {
    if (row.figure == Figure::kLevel) {
      rows.push_back({kMetricRow, MetricHeading(row.metric), "", "", "", ""});
    }
    rows.push_back({std::string("  ") + FigureName(row.figure),
                    GroupCell(row, Side::kBaseline, baselineRuns, unicode),
                    GroupCell(row, Side::kCandidate, candidateRuns, unicode),
                    Cell(ChangeText(row), unicode), std::isfinite(row.p) ? FormatPValue(row.p) : "",
                    AnswerText(row, false)});
  }
  std::array<size_t, kColumnCount> widths{};
  for (const Row& row : rows) {
    if (row[kFigure] == kMetricRow) {
      continue;
    }
    for (size_t c = 0; c < kColumnCount; ++c) {
      widths[c] = std::max(widths[c], CodePointCount(row[c]));
    }
  }
  for (const Row& row : rows) {
    if (row[kFigure] == kMetricRow) {
      out << row[kBaseline] << "\n";
      continue;
    }
    std::string line;
    for (size_t c = 0; c < kColumnCount; ++c) {
      if (c > 0) {
        line += "  ";
      }
      const size_t pad = widths[c] - CodePointCount(row[c]);
      if (kRightAligned[c]) {
        line.append(pad, ' ');
        line += row[c];
      } else {
        line += row[c];
        line.append(pad, ' ');
      }
    }
    line.erase(line.find_last_not_of(' ') + 1);
    out << line << "\n";
  }
  out << Cell(ComparisonSummaryText(comparison, judged), unicode) << "\n";
}
