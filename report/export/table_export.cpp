#include "report/export/export_forms.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <string>
#include <vector>

#include "report/export/comparison_table.h"
#include "report/export/phrases.h"
#include "report/text_encoding.h"
#include "report/units.h"

namespace {

// Rows held back to measure the columns before the first is written.
constexpr size_t kMeasuredRows = 1000;
constexpr size_t kLabelWidth = 32;
constexpr size_t kSparklineWidth = 20;
const char* const kBlocks[] = {"\u2581", "\u2582", "\u2583", "\u2584",
                               "\u2585", "\u2586", "\u2587", "\u2588"};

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
  kVerdict,
  kSparkline,
  kColumnCount
};

using Row = std::array<std::string, kColumnCount>;

constexpr bool kRightAligned[kColumnCount] = {true, false, false, false, true, true,
                                              true, true,  true,  true,  true, true,
                                              true, true,  true,  false, false};

// The groups over the columns of one metric.
struct Group {
  Column first;
  Column last;
  const char* name;
};
constexpr Group kGroups[] = {{kMemFirst, kMemLast, "MEM"},
                             {kVmemFirst, kVmemLast, "VMEM"},
                             {kThreadsMin, kThreadsMax, "threads"}};

std::string Bytes(const MetricSummary& metric, int64_t value) {
  return metric.present ? FormatBytes(static_cast<double>(value)) : "-";
}

std::string Count(const MetricSummary& metric, int64_t value) {
  return metric.present ? std::to_string(value) : "-";
}

// VMEM over the run's span, the highest value of each stretch of time drawn as a block.
std::string Sparkline(const Run& run) {
  const std::vector<Sample>& samples = run.samples;
  size_t width = std::min(kSparklineWidth, samples.size());
  if (width == 0) {
    return "";
  }
  double span = samples.back().elapsedS;
  std::vector<std::optional<int64_t>> peaks(width);
  int64_t low = INT64_MAX;
  int64_t high = INT64_MIN;
  for (size_t i = 0; i < samples.size(); ++i) {
    const std::optional<int64_t>& value = samples[i][Metric::kVmem];
    if (!value) {
      continue;
    }
    double position = span > 0 ? samples[i].elapsedS / span
                               : static_cast<double>(i) / static_cast<double>(samples.size());
    size_t column = std::min(width - 1, static_cast<size_t>(position * static_cast<double>(width)));
    peaks[column] = std::max(peaks[column].value_or(INT64_MIN), *value);
    low = std::min(low, *value);
    high = std::max(high, *value);
  }
  // At full height at least the least growth that the verdict counts by default: a flat run's
  // noise of a few KiB would otherwise fill the line.
  double rise = std::max({static_cast<double>(high - low), kDefaultMinGrowthBytes,
                          kDefaultMinGrowthFraction * static_cast<double>(high)});
  std::string line;
  for (const std::optional<int64_t>& peak : peaks) {
    if (!peak) {
      line += ' ';
      continue;
    }
    double level = static_cast<double>(*peak - low) / rise;
    line += kBlocks[static_cast<size_t>(std::lround(level * 7))];
  }
  return line;
}

class TableExporter : public Exporter {
 public:
  explicit TableExporter(bool unicodeText) : unicode(unicodeText) {}

  void Compare(const Comparison& groups) override { comparison = &groups; }

  void Begin(std::ostream& stream) override { out = &stream; }

  void AddRun(const Run& run, const RunSummary& summary) override {
    Row row;
    row[kIndex] = std::to_string(summary.index);
    row[kFile] = Text(summary.file);
    std::string label = DisplayLabel(summary);
    if (CodePointCount(label) > kLabelWidth) {
      label = std::string(FirstCodePoints(label, kLabelWidth - 1)) + (unicode ? "\u2026" : "~");
    }
    row[kLabel] = Text(label);
    row[kStart] = summary.start;
    row[kSamples] = SamplesText(summary);
    row[kSpan] = FormatSpan(summary.spanS);
    const MetricSummary& mem = summary[Metric::kMem];
    const MetricSummary& vmem = summary[Metric::kVmem];
    const MetricSummary& threads = summary[Metric::kThreads];
    row[kMemFirst] = Bytes(mem, mem.first);
    row[kMemPeak] = Bytes(mem, mem.max);
    row[kMemLast] = Bytes(mem, mem.last);
    row[kVmemFirst] = Bytes(vmem, vmem.first);
    row[kVmemPeak] = Bytes(vmem, vmem.max);
    row[kVmemLast] = Bytes(vmem, vmem.last);
    row[kThreadsMin] = Count(threads, threads.min);
    row[kThreadsMax] = Count(threads, threads.max);
    row[kTrend] = TrendText(Metric::kVmem, vmem);
    row[kVerdict] = VerdictName(summary.verdict);
    if (!summary.evidence.empty()) {
      row[kVerdict] += " (" + Text(summary.evidence) + ")";
    }
    if (unicode) {
      row[kSparkline] = Sparkline(run);
    }
    if (firstFile.empty()) {
      firstFile = summary.file;
    } else if (summary.file != firstFile) {
      severalFiles = true;
    }
    tally.Add(summary.verdict);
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
      WriteHeld();
    }
    if (tally.Runs() > 0) {
      *out << "\n" << tally.Text(context.totalRuns) << "\n";
    }
    if (comparison != nullptr) {
      *out << "\n";
      WriteComparisonTable(*out, *comparison, context.options.judged, unicode);
    }
  }

 private:
  std::string Text(const std::string& utf8) const { return unicode ? utf8 : ToAsciiText(utf8); }

  void WriteHeld() {
    measured = true;
    // The file's column only when the runs come from more than one.
    showFile = severalFiles;
    Row header = {"run",   "file", "label",      "start",   "samples", "span",
                  "first", "peak", "last",       "first",   "peak",    "last",
                  "min",   "max",  "VMEM trend", "verdict", ""};
    for (size_t c = 0; c < kColumnCount; ++c) {
      widths[c] = CodePointCount(header[c]);
      for (const Row& row : held) {
        widths[c] = std::max(widths[c], CodePointCount(row[c]));
      }
    }
    if (!unicode || held.empty()) {
      widths[kSparkline] = 0;
    }
    if (held.empty()) {
      return;
    }
    WriteGroups();
    WriteRow(header);
    for (const Row& row : held) {
      WriteRow(row);
    }
    held.clear();
    held.shrink_to_fit();
  }

  bool Shown(size_t column) const { return column != kFile || showFile; }

  // The names of the metrics over their columns: "------- MEM -------".
  void WriteGroups() {
    std::string line;
    for (const Group& group : kGroups) {
      size_t start = 0;
      for (size_t c = 0; c < static_cast<size_t>(group.first); ++c) {
        start += Shown(c) ? widths[c] + 2 : 0;
      }
      size_t width = 0;
      for (size_t c = group.first; c <= static_cast<size_t>(group.last); ++c) {
        width += widths[c] + 2;
      }
      width -= 2;
      std::string name = group.name;
      if (width >= name.size() + 4) {
        size_t dashes = width - name.size() - 2;
        name =
            std::string(dashes / 2, '-') + " " + name + " " + std::string(dashes - dashes / 2, '-');
      }
      line.append(start > line.size() ? start - line.size() : 1, ' ');
      line += name;
    }
    *out << line << "\n";
  }

  void WriteRow(const Row& row) {
    std::string line;
    for (size_t c = 0; c < kColumnCount; ++c) {
      if (!Shown(c) || widths[c] == 0) {
        continue;
      }
      if (!line.empty()) {
        line += "  ";
      }
      size_t width = CodePointCount(row[c]);
      size_t pad = widths[c] > width ? widths[c] - width : 0;
      if (kRightAligned[c]) {
        line.append(pad, ' ');
        line += row[c];
      } else {
        line += row[c];
        line.append(pad, ' ');
      }
    }
    line.erase(line.find_last_not_of(' ') + 1);
    *out << line << "\n";
  }

  bool unicode;
  const Comparison* comparison = nullptr;
  std::ostream* out = nullptr;
  bool measured = false;
  bool showFile = false;
  std::vector<Row> held;
  std::string firstFile;
  bool severalFiles = false;
  std::array<size_t, kColumnCount> widths{};
  VerdictTally tally;
};

}  // namespace

std::unique_ptr<Exporter> MakeTableExporter(bool unicode) {
  return std::make_unique<TableExporter>(unicode);
}
