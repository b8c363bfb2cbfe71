#include "report/export/export_forms.h"

#include <algorithm>
#include <array>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "report/export/comparison_table.h"
#include "report/export/phrases.h"
#include "report/export/sparkline.h"
#include "report/export/text_columns.h"
#include "report/text_encoding.h"
#include "report/units.h"

namespace {

// Rows held back to measure the columns before the first is written; past them, the label's
// column takes what a later row needs beyond its columns.
constexpr size_t kMeasuredRows = 1000;
// The longest label, at any width.
constexpr size_t kLabelWidth = 32;
// What the label keeps, at least, when the optional columns are chosen for a width.
constexpr size_t kLabelShare = 20;
constexpr size_t kGap = 2;

enum Column {
  kIndex,
  kFile,
  kLabel,
  kStart,
  kSamples,
  kSpan,
  kMemFirst,
  kMemPeak,
  kMemLast,
  kVmemFirst,
  kVmemPeak,
  kVmemLast,
  kThreadsMin,
  kThreadsMax,
  kTrend,
  kSparkline,
  kVerdict,
  kColumnCount
};

// A column's heading, alignment, and its place in the order in which the optional columns join
// as the width allows: 0 is always shown; then the first and last VMEM, the sparkline, MEM,
// the threads, the start and the file. Which columns a width shows follows from the width alone,
// through the widths that their figures usually take (usual), never from the figures, so that
// a table read at one width always has the same columns. The sparkline's room counts where the
// table is ASCII too, and the file's only where the runs come from several files.
struct ColumnSpec {
  const char* heading;
  bool rightAligned;
  int tier;
  size_t usual;
};
constexpr int kTiers = 6;
constexpr ColumnSpec kColumns[kColumnCount] = {
    {"run", true, 0, 3},
    {"file", false, 6, 12},
    {"label", false, 0, kLabelShare},
    {"start", false, 5, 11},
    {"samples", true, 0, 7},
    {"span", true, 0, 5},
    {"first", true, 3, 8},
    {"peak", true, 3, 8},
    {"last", true, 3, 8},
    {"first", true, 1, 8},
    {"peak", true, 0, 8},
    {"last", true, 1, 8},
    {"min", true, 4, 3},
    {"max", true, 4, 3},
    {"VMEM trend", true, 0, 11},
    {"", false, 2, kSparklineWidth},
    {"verdict", false, 0, 12},
};

struct Row {
  std::array<std::string, kColumnCount> cells;
  std::string evidence;  // "(...)", or empty
};

// The groups over the columns of one metric.
struct Group {
  Column first;
  Column last;
  Metric metric;
};
constexpr Group kGroups[] = {{kMemFirst, kMemLast, Metric::kMem},
                             {kVmemFirst, kVmemLast, Metric::kVmem},
                             {kThreadsMin, kThreadsMax, Metric::kThreads}};

std::string Bytes(const MetricSummary& metric, int64_t value) {
  return metric.present ? FormatBytes(static_cast<double>(value)) : "-";
}

std::string Count(const MetricSummary& metric, int64_t value) {
  return metric.present ? std::to_string(value) : "-";
}

class TableExporter : public Exporter {
 public:
  TableExporter(bool unicodeText, size_t lineWidth, std::vector<std::string> filesRead)
      : files(std::move(filesRead)),
        unicode(unicodeText),
        width(lineWidth == 0 ? 0 : std::max(lineWidth, kNarrowestWidth)),
        ellipsis(unicodeText ? "\u2026" : "~") {}

  void Compare(const Comparison& groups) override { comparison = &groups; }

  void Begin(std::ostream& stream) override { out = &stream; }

  void AddRun(const Run& run, const RunSummary& summary) override {
    Row row;
    std::array<std::string, kColumnCount>& cells = row.cells;
    cells[kIndex] = std::to_string(summary.index);
    cells[kFile] = Text(summary.file);
    cells[kLabel] = Text(DisplayLabel(summary));
    cells[kStart] = summary.start;
    cells[kSamples] = SamplesText(summary);
    cells[kSpan] = FormatSpan(summary.spanS);
    const MetricSummary& mem = summary[Metric::kMem];
    const MetricSummary& vmem = summary[Metric::kVmem];
    const MetricSummary& threads = summary[Metric::kThreads];
    cells[kMemFirst] = Bytes(mem, mem.first);
    cells[kMemPeak] = Bytes(mem, mem.max);
    cells[kMemLast] = Bytes(mem, mem.last);
    cells[kVmemFirst] = Bytes(vmem, vmem.first);
    cells[kVmemPeak] = Bytes(vmem, vmem.max);
    cells[kVmemLast] = Bytes(vmem, vmem.last);
    cells[kThreadsMin] = Count(threads, threads.min);
    cells[kThreadsMax] = Count(threads, threads.max);
    cells[kTrend] = TrendText(Metric::kVmem, vmem);
    cells[kVerdict] = summary.deciding ? "deciding" : VerdictName(summary.verdict);
    if (!summary.evidence.empty()) {
      row.evidence = "(" + Text(summary.evidence) + ")";
    }
    if (unicode) {
      cells[kSparkline] = Sparkline(run);
    }
    if (firstFile.empty()) {
      firstFile = summary.file;
    } else if (summary.file != firstFile) {
      severalFiles = true;
    }
    lastFile = summary.file;
    if (!summary.deciding) {
      tally.Add(summary.verdict);
    }
    if (measured) {
      WriteRow(row);
    } else {
      held.push_back(std::move(row));
      if (held.size() == kMeasuredRows) {
        WriteHeld();
      }
    }
  }

  void Finish(const ReportContext& context, std::ostream& stream) override {
    out = &stream;
    if (!measured) {
      complete = true;
      WriteHeld();
    }
    if (tally.Runs() > 0) {
      *out << "\n";
      WriteLines(Fill(Words(tally.Text(context.totalRuns)), " ", 0, 0));
    }
    if (comparison != nullptr) {
      *out << "\n";
      WriteComparisonTable(*out, *comparison, context.options.judged, unicode, width);
    }
  }

 private:
  std::string Text(const std::string& utf8) const { return unicode ? utf8 : ToAsciiText(utf8); }

  bool Unlimited() const { return width == 0; }

  // The optional columns that the width leaves room for, by their usual widths.
  int TiersForWidth() const {
    if (Unlimited()) {
      return kTiers;
    }
    size_t needed = 0;
    int tiers = -1;
    for (int tier = 0; tier <= kTiers; ++tier) {
      for (size_t c = 0; c < kColumnCount; ++c) {
        if (kColumns[c].tier == tier && (c != kFile || showFile)) {
          needed += (needed > 0 ? kGap : 0) + kColumns[c].usual;
        }
      }
      if (tier > 0 && needed > width) {
        break;
      }
      tiers = tier;
    }
    return tiers;
  }

  void WriteHeld() {
    measured = true;
    // The file's column only when the runs reported come from more than one: known once they
    // are all held, or once they come from the last file; until then a later file may add some.
    showFile = severalFiles || (!complete && !files.empty() && lastFile != files.back());
    if (held.empty()) {
      return;
    }
    int tiers = TiersForWidth();
    for (size_t c = 0; c < kColumnCount; ++c) {
      widths[c] = DisplayWidth(kColumns[c].heading);
    }
    for (const Row& row : held) {
      FitColumns(widths, row.cells);
    }
    for (size_t c = 0; c < kColumnCount; ++c) {
      shown[c] = kColumns[c].tier <= tiers && (c != kFile || showFile) &&
                 (c != kSparkline || unicode) && widths[c] > 0;
    }
    widths[kLabel] = std::min(widths[kLabel], kLabelWidth);
    if (!complete) {
      // Rows are still to come, which may need more: the label gets the most that it may take,
      // and so the room that a later figure wider than its column takes from it (RowLine), and
      // the file the longest name of the files read.
      widths[kLabel] = kLabelWidth;
      for (const std::string& file : files) {
        widths[kFile] = std::max(widths[kFile], DisplayWidth(Text(file)));
      }
    }
    if (!Unlimited()) {
      ShareOutTheRest();
    }
    Row heading;
    for (size_t c = 0; c < kColumnCount; ++c) {
      heading.cells[c] = kColumns[c].heading;
    }
    std::string headingLine = Line(heading, widths[kLabel]);
    if (Unlimited() || DisplayWidth(headingLine) <= width) {
      *out << GroupLine() << "\n" << TrimEnd(headingLine) << "\n";
    } else {
      WriteRow(heading);
    }
    // The evidence beside the rows only where it fits beside every one of them, so that the
    // rows read alike.
    evidenceBeside = true;
    for (const Row& row : held) {
      size_t labelWidth = 0;
      evidenceBeside = evidenceBeside && EvidenceFitsBeside(RowLine(row, &labelWidth), row);
    }
    for (const Row& row : held) {
      WriteRow(row);
    }
    held.clear();
    held.shrink_to_fit();
  }

  // The label, and the file where shown, get what the other columns leave of the width; the
  // label first, as it tells the runs apart.
  void ShareOutTheRest() {
    size_t fixed = 0;
    for (size_t c = 0; c < kColumnCount; ++c) {
      if (shown[c]) {
        fixed += kGap + (c == kLabel || c == kFile ? 0 : widths[c]);
      }
    }
    fixed -= kGap;
    size_t rest = width > fixed ? width - fixed : 0;
    const size_t labelMin = DisplayWidth(kColumns[kLabel].heading);
    if (shown[kFile]) {
      size_t labelWant = std::min(widths[kLabel], kLabelShare);
      size_t fileShare = rest > labelWant ? rest - labelWant : 0;
      widths[kFile] = std::min(widths[kFile], std::max(fileShare, kColumns[kFile].usual));
      rest = rest > widths[kFile] ? rest - widths[kFile] : 0;
    }
    widths[kLabel] = std::min(widths[kLabel], std::max(rest, labelMin));
  }

  // The names of the metrics over their columns: "------- MEM -------".
  std::string GroupLine() const {
    std::string line;
    for (const Group& group : kGroups) {
      size_t start = 0;
      for (size_t c = 0; c < static_cast<size_t>(group.first); ++c) {
        start += shown[c] ? widths[c] + kGap : 0;
      }
      size_t span = 0;
      for (size_t c = group.first; c <= static_cast<size_t>(group.last); ++c) {
        span += shown[c] ? widths[c] + kGap : 0;
      }
      if (span == 0) {
        continue;
      }
      span -= kGap;
      std::string name = NamesOf(group.metric).heading;
      if (span >= name.size() + 4) {
        size_t dashes = span - name.size() - 2;
        name =
            std::string(dashes / 2, '-') + " " + name + " " + std::string(dashes - dashes / 2, '-');
      }
      line.append(start > line.size() ? start - line.size() : 1, ' ');
      line += name;
    }
    return line;
  }

  // The cells of a row, padded to their columns and cut where they must be; the label is cut
  // to labelWidth.
  std::vector<std::string> Cells(const Row& row, size_t labelWidth) const {
    std::vector<std::string> cells;
    for (size_t c = 0; c < kColumnCount; ++c) {
      if (!shown[c]) {
        continue;
      }
      size_t columnWidth = c == kLabel ? labelWidth : widths[c];
      std::string cell = row.cells[c];
      if (c == kLabel) {
        cell = CutToColumns(cell, columnWidth, ellipsis);
      } else if (c == kFile && !Unlimited()) {
        cell = CutToColumns(cell, columnWidth, ellipsis, true);
      }
      cells.push_back(PadToColumns(cell, columnWidth, kColumns[c].rightAligned));
    }
    return cells;
  }

  std::string Line(const Row& row, size_t labelWidth) const {
    std::string line;
    for (const std::string& cell : Cells(row, labelWidth)) {
      line += (line.empty() ? "" : "  ") + cell;
    }
    return line;
  }

  // The row's line, its label cut to fit: a figure wider than its column (a later row's, past
  // the measured ones) takes its room from the label, at any width, so that the columns after it
  // stay in place; the label is cut only where it needs that room itself.
  std::string RowLine(const Row& row, size_t* labelWidth) const {
    size_t excess = 0;
    for (size_t c = 0; c < kColumnCount; ++c) {
      size_t cellWidth = DisplayWidth(row.cells[c]);
      if (shown[c] && c != kLabel && c != kFile && cellWidth > widths[c]) {
        excess += cellWidth - widths[c];
      }
    }
    *labelWidth = std::max(widths[kLabel] > excess ? widths[kLabel] - excess : 0,
                           DisplayWidth(kColumns[kLabel].heading));
    return TrimEnd(Line(row, *labelWidth));
  }

  bool EvidenceFitsBeside(const std::string& line, const Row& row) const {
    return Unlimited() || DisplayWidth(line) + 1 + DisplayWidth(row.evidence) <= width;
  }

  void WriteRow(const Row& row) {
    size_t labelWidth = 0;
    std::string line = RowLine(row, &labelWidth);
    if (!row.evidence.empty() && evidenceBeside && EvidenceFitsBeside(line, row)) {
      *out << line << " " << row.evidence << "\n";
      return;
    }
    if (Unlimited() || DisplayWidth(line) <= width) {
      *out << line << "\n";
    } else {
      // Figures that no width fits: the row goes on over more lines, each indented like the
      // evidence, rather than past the width.
      WriteLines(Fill(Cells(row, labelWidth), "  ", 0, Indent()));
    }
    if (!row.evidence.empty()) {
      WriteLines(Fill(Words(row.evidence), " ", Indent(), Indent()));
    }
  }

  // Where the lines under a row start: under its label, so that they never read as a row.
  size_t Indent() const { return std::min(widths[kIndex] + kGap, width / 2); }

  // Lines of at most the width that hold words in order, separator between them: the first
  // line after firstIndent spaces, the others after indent. A word too long for a line is cut,
  // so that no line passes the width.
  std::vector<std::string> Fill(const std::vector<std::string>& words, const std::string& separator,
                                size_t firstIndent, size_t indent) const {
    return FillLines(words, {width, separator, firstIndent, indent, true});
  }

  void WriteLines(const std::vector<std::string>& lines) {
    for (const std::string& line : lines) {
      *out << TrimEnd(line) << "\n";
    }
  }

  std::vector<std::string> files;
  bool unicode;
  const Comparison* comparison = nullptr;
  size_t width;  // 0: no limit
  std::string ellipsis;
  std::ostream* out = nullptr;
  bool measured = false;
  bool showFile = false;
  bool evidenceBeside = true;
  std::vector<Row> held;
  bool complete = false;  // every run reported has come
  std::string firstFile;
  std::string lastFile;
  bool severalFiles = false;
  std::array<bool, kColumnCount> shown{};
  std::array<size_t, kColumnCount> widths{};
  VerdictTally tally;
};

}  // namespace

std::unique_ptr<Exporter> MakeTableExporter(bool unicode, size_t width,
                                            std::vector<std::string> files) {
  return std::make_unique<TableExporter>(unicode, width, std::move(files));
}
