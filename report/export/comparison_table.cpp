#include "report/export/comparison_table.h"

#include <algorithm>
#include <cmath>
#include <string>
#include <utility>
#include <vector>

#include "report/export/phrases.h"
#include "report/export/text_columns.h"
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

// A group's figure, with the runs that count where they are fewer than the group's runs; its
// interval only withInterval.
std::string GroupCell(const ComparisonRow& row, Side side, size_t groupRuns, bool unicode,
                      bool withInterval) {
  const int runs = row.groups[side].runs;
  std::string text = GroupFigureText(row, side);
  if (!withInterval) {
    text = text.substr(0, text.find(" \u00B1"));
  }
  text = Cell(text, unicode);
  if (static_cast<size_t>(runs) != groupRuns && runs > 0) {
    text += " (n=" + std::to_string(runs) + ")";
  }
  return text;
}

// The rows: the header, then per metric a line with its name and one per figure.
std::vector<Row> Rows(const Comparison& comparison, bool unicode, bool withIntervals) {
  std::vector<Row> rows = {{"", "baseline", "candidate", "change", "p", "answer"}};
  for (const ComparisonRow& row : comparison.rows) {
    if (row.figure == Figure::kLevel) {
      rows.push_back({kMetricRow, NamesOf(row.metric).heading, "", "", "", ""});
    }
    rows.push_back({std::string("  ") + FigureName(row.figure),
                    GroupCell(row, Side::kBaseline, comparison.runs[Side::kBaseline].size(),
                              unicode, withIntervals),
                    GroupCell(row, Side::kCandidate, comparison.runs[Side::kCandidate].size(),
                              unicode, withIntervals),
                    Cell(ChangeText(row), unicode), std::isfinite(row.p) ? FormatPValue(row.p) : "",
                    AnswerText(row, false)});
  }
  return rows;
}

// The columns' widths.
std::array<size_t, kColumnCount> Widths(const std::vector<Row>& rows) {
  std::array<size_t, kColumnCount> widths{};
  for (const Row& row : rows) {
    if (row[kFigure] != kMetricRow) {
      FitColumns(widths, row);
    }
  }
  return widths;
}

// The longest line of a row laid out in lines of these columns, those after the first indented
// as far as the figure's column and its gap.
size_t LayoutWidth(const std::vector<std::vector<size_t>>& lines,
                   const std::array<size_t, kColumnCount>& widths) {
  size_t longest = 0;
  for (size_t i = 0; i < lines.size(); ++i) {
    size_t line = i == 0 ? 0 : widths[kFigure] + 2;
    for (size_t c : lines[i]) {
      line += widths[c] + (c == lines[i].front() ? 0 : 2);
    }
    longest = std::max(longest, line);
  }
  return longest;
}

// The columns of row, aligned, after indent spaces.
std::string Line(const Row& row, const std::array<size_t, kColumnCount>& widths,
                 const std::vector<size_t>& columns, size_t indent) {
  std::string line(indent, ' ');
  for (size_t c : columns) {
    if (c != columns.front()) {
      line += "  ";
    }
    line += PadToColumns(row[c], widths[c], kRightAligned[c]);
  }
  return TrimEnd(line);
}

// The columns of row, in order, over as many lines of at most width as they need, as the runs'
// table lays out a row that no width fits: each cell padded to its column where every column fits
// a line after indent, so that the rows still align; otherwise as it is, and cut where it must be.
std::vector<std::string> FlowingLines(const Row& row, std::array<size_t, kColumnCount> widths,
                                      size_t width, size_t indent) {
  // The two groups' figures, one above the other, in one column.
  widths[kBaseline] = widths[kCandidate] = std::max(widths[kBaseline], widths[kCandidate]);
  const bool padded = *std::max_element(widths.begin(), widths.end()) + indent <= width;
  std::vector<std::string> cells;
  for (size_t c = 0; c < kColumnCount; ++c) {
    cells.push_back(padded ? PadToColumns(row[c], widths[c], kRightAligned[c]) : row[c]);
  }
  std::vector<std::string> lines = FillLines(cells, {width, "  ", 0, indent, true});
  for (std::string& line : lines) {
    line = TrimEnd(line);
  }
  return lines;
}

// Text in lines of at most width columns (0: one line), broken between words; the lines after
// the first indented by two. A word wider than a line (a long file name) is cut, and goes on on
// the next.
void WriteWrapped(std::ostream& out, const std::string& text, size_t width) {
  Filling filling;
  filling.width = width;
  filling.indent = 2;
  filling.cutWords = true;
  for (const std::string& line : FillLines(Words(text), filling)) {
    out << TrimEnd(line) << "\n";
  }
}

}  // namespace

void WriteComparisonTable(std::ostream& out, const Comparison& comparison,
                          const std::array<bool, kMetricCount>& judged, bool unicode,
                          size_t width) {
  if (width != 0) {
    width = std::max(width, kNarrowestWidth);
  }
  WriteWrapped(out,
               Cell("baseline " + GroupText(comparison.choices[Side::kBaseline]) + " (" +
                        RunCount(comparison.runs[Side::kBaseline].size()) + "), candidate " +
                        GroupText(comparison.choices[Side::kCandidate]) + " (" +
                        RunCount(comparison.runs[Side::kCandidate].size()) + ")",
                    unicode),
               width);
  // Where a line is too long, the intervals go first, then p; then each row takes two lines,
  // its change, p and answer on the second, indented as far as the figures.
  using Layout = std::vector<std::vector<size_t>>;
  const Layout layouts[] = {
      {{kFigure, kBaseline, kCandidate, kChange, kP, kAnswer}},
      {{kFigure, kBaseline, kCandidate, kChange, kAnswer}},
      {{kFigure, kBaseline, kCandidate}, {kChange, kP, kAnswer}},
  };
  // The full layout with its intervals, then each layout without them, until one fits.
  std::vector<std::pair<bool, const Layout*>> tries = {{true, &layouts[0]}};
  for (const Layout& layout : layouts) {
    tries.emplace_back(false, &layout);
  }
  std::vector<Row> rows;
  std::array<size_t, kColumnCount> widths{};
  const Layout* layout = nullptr;
  bool fits = false;
  for (const auto& [withIntervals, tried] : tries) {
    rows = Rows(comparison, unicode, withIntervals);
    widths = Widths(rows);
    layout = tried;
    fits = width == 0 || LayoutWidth(*layout, widths) <= width;
    if (fits) {
      break;
    }
  }
  // Where not even two lines fit, a row's figures go on over as many as they need, indented as
  // far as the figures are, or half the width.
  const size_t indent = fits ? widths[kFigure] + 2 : std::min(widths[kFigure] + 2, width / 2);
  for (const Row& row : rows) {
    if (row[kFigure] == kMetricRow) {
      out << row[kBaseline] << "\n";
    } else if (!fits) {
      for (const std::string& line : FlowingLines(row, widths, width, indent)) {
        out << line << "\n";
      }
    } else {
      for (size_t i = 0; i < layout->size(); ++i) {
        out << Line(row, widths, (*layout)[i], i == 0 ? 0 : indent) << "\n";
      }
    }
  }
  WriteWrapped(out, Cell(ComparisonSummaryText(comparison, judged), unicode), width);
}
