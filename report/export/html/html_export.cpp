#include <algorithm>
#include <array>
#include <cctype>
#include <cmath>
#include <memory>
#include <ostream>
#include <string>
#include <utility>
#include <vector>

#include "report/export/export_forms.h"
#include "report/export/html/chart_axis.h"
#include "report/export/html/html_text.h"
#include "report/export/html/page_style.h"
#include "report/export/html/series_thinning.h"
#include "report/export/html/svg_chart.h"
#include "report/export/phrases.h"
#include "report/units.h"

namespace {

// Okabe and Ito's colour-blind-safe palette, without its yellow, which is too light on white.
constexpr const char* kColours[] = {"#0072B2", "#D55E00", "#009E73", "#CC79A7",
                                    "#E69F00", "#56B4E9", "#000000"};
constexpr size_t kColourCount = sizeof kColours / sizeof kColours[0];
// Once the colours repeat, the repeats are dashed.
constexpr const char* kDashes[] = {"", "9 4", "2 3"};
constexpr size_t kDashCount = sizeof kDashes / sizeof kDashes[0];
// With --compare, the groups in two families of the same palette, so that before and after read
// apart at a glance: the baseline in its blues and green, the candidate in its vermilion, orange
// and purple.
constexpr size_t kFamilyCount = 3;
struct Family {
  std::array<const char*, kFamilyCount> colours;
  const char* group;  // the group's name on its lines
};
constexpr BySide<Family> kFamilies = {{{
    {{"#0072B2", "#56B4E9", "#009E73"}, "baseline"},
    {{"#D55E00", "#E69F00", "#CC79A7"}, "candidate"},
}}};

bool IsBytes(Metric metric) { return metric != Metric::kThreads; }

// Text from the log isolated from the text around it, so that a label in a right-to-left script
// cannot carry the figures after it along: in an element of its own, or, in the plain text of a
// chart's title and description, between U+2068 and U+2069 (first strong isolate, pop).
std::string IsolatedMarkup(const std::string& text) {
  return "<bdi>" + EscapeMarkup(text) + "</bdi>";
}
std::string IsolatedText(const std::string& text) { return "\xE2\x81\xA8" + text + "\xE2\x81\xA9"; }

// "Run 3 “leak”", or "Run 3" when it has no comment, with the label isolated by isolate.
std::string RunName(const RunSummary& summary,
                    std::string (*isolate)(const std::string&) = IsolatedText) {
  std::string name = "Run " + std::to_string(summary.index);
  return summary.label.empty() ? name
                               : name + " \xE2\x80\x9C" + isolate(summary.label) + "\xE2\x80\x9D";
}

// How a run's line is drawn.
struct LineStyle {
  const char* colour;
  const char* dash;
  const char* group;  // with --compare: "baseline" or "candidate"; else nullptr
};

// The style of the run drawn in slot, of the runs in file order.
LineStyle StyleOf(size_t slot) {
  return {kColours[slot % kColourCount], kDashes[slot / kColourCount % kDashCount], nullptr};
}

// With --compare, the style of a group's run drawn in slot, of the group's runs in file order.
LineStyle StyleOf(Side side, size_t slot) {
  const Family& family = kFamilies[side];
  return {family.colours[slot % kFamilyCount], kDashes[slot / kFamilyCount % kDashCount],
          family.group};
}

// A short stroke in a run's colour and dash pattern, for its rows and legend entries.
std::string Swatch(const LineStyle& style) {
  std::string swatch =
      "<svg class=\"swatch\" xmlns=\"http://www.w3.org/2000/svg\" viewBox=\"0 0 28 10\" "
      "aria-hidden=\"true\"><path d=\"M1 5H27\" stroke=\"";
  swatch += style.colour;
  swatch += '"';
  if (*style.dash != '\0') {
    swatch += " stroke-dasharray=\"";
    swatch += style.dash;
    swatch += '"';
  }
  return swatch + "/></svg>";
}

// "3, 5, 7-9": the runs' numbers, ranges joined.
std::string RunNumbers(const std::vector<int>& indices) {
  std::string text;
  for (size_t i = 0; i < indices.size();) {
    size_t end = i;
    while (end + 1 < indices.size() && indices[end + 1] == indices[end] + 1) {
      ++end;
    }
    if (!text.empty()) {
      text += ", ";
    }
    text += std::to_string(indices[i]);
    if (end > i) {
      text += (end == i + 1 ? ", " : "&#8211;") + std::to_string(indices[end]);
    }
    i = end + 1;
  }
  return text;
}

struct PageRun {
  const RunSummary& summary;
  const std::vector<ChartPoint>& series;
  double thinnedToS;  // the width of the columns that series is thinned to; 0 when it is not
  LineStyle style;
};

// "Run 3 “leak”", and its group with --compare: "Run 3 “leak”, baseline".
std::string RunName(const PageRun& run, std::string (*isolate)(const std::string&) = IsolatedText) {
  const std::string name = RunName(run.summary, isolate);
  return run.style.group == nullptr ? name : name + ", " + run.style.group;
}

void AppendHead(std::string& page, const ReportContext& context) {
  std::string files;
  for (const std::string& file : context.files) {
    files += (files.empty() ? "" : ", ") + IsolatedText(file);
  }
  page +=
      "<!DOCTYPE html>\n<html lang=\"en\">\n<head>\n<meta charset=\"utf-8\">\n"
      "<meta name=\"viewport\" content=\"width=device-width, initial-scale=1\">\n"
      "<meta http-equiv=\"Content-Security-Policy\" content=\"default-src 'none'; "
      "style-src 'unsafe-inline'\">\n<title>perfwatch report: " +
      EscapeMarkup(files) + "</title>\n<style>" + kPageStyle +
      "</style>\n</head>\n<body>\n<main>\n<h1>perfwatch report</h1>\n<p class=\"meta\">Read "
      "from ";
  for (size_t i = 0; i < context.files.size(); ++i) {
    page += (i == 0 ? "<code>" : ", <code>") + IsolatedMarkup(context.files[i]) + "</code>";
  }
  page += "; made <time class=\"made\">" + EscapeMarkup(context.madeAt) + "</time>.</p>\n";
}

void AppendSummaryTable(std::string& page, const std::vector<PageRun>& runs) {
  page +=
      "<div class=\"table\"><table>\n<thead><tr><th>Run</th><th>Label</th><th>Start</th>"
      "<th>Samples</th><th>Span</th><th>Verdict</th><th>Evidence</th></tr></thead>\n"
      "<tbody>\n";
  for (const PageRun& run : runs) {
    const RunSummary& summary = run.summary;
    std::string verdict = VerdictName(summary.verdict);
    for (size_t i = 0; i < summary.grows.size(); ++i) {
      verdict += std::string(i == 0 ? " (" : ", ") + MetricName(summary.grows[i]);
    }
    verdict += summary.grows.empty() ? "" : ")";
    const std::string group =
        run.style.group == nullptr ? "" : std::string(" (") + run.style.group + ")";
    page += "<tr><td class=\"n\">" + Swatch(run.style) + std::to_string(summary.index) +
            "</td><td class=\"label\">" + IsolatedMarkup(DisplayLabel(summary)) + group +
            "</td><td class=\"n\">" + EscapeMarkup(summary.start) +
            "</td><td class=\"n\" data-label=\"samples\">" + SamplesText(summary) +
            "</td><td class=\"n\" data-label=\"span\">" + EscapeMarkup(FormatSpan(summary.spanS)) +
            "</td><td class=\"verdict" + (summary.verdict == Verdict::kGrows ? " grows" : "") +
            "\">" + EscapeMarkup(verdict) + "</td><td class=\"evidence\">" +
            EscapeMarkup(summary.evidence) + "</td></tr>\n";
  }
  page += "</tbody></table></div>\n";
}

ChartLine LineOf(const PageRun& run, Metric metric, double axisSpanS) {
  const RunSummary& summary = run.summary;
  const MetricSummary& figures = summary[metric];
  std::string name = RunName(run);
  ChartLine line;
  line.colour = run.style.colour;
  line.dash = run.style.dash;
  const double width = ColumnWidth(axisSpanS, kPlotColumns);
  line.points = run.thinnedToS == width ? run.series : ThinPoints(run.series, width);
  if (!figures.present) {
    line.title = name + ": no values";
    return line;
  }
  line.title = name + ": min " + FormatValue(metric, static_cast<double>(figures.min)) + ", max " +
               FormatValue(metric, static_cast<double>(figures.max));
  line.peak = true;
  line.peakT = figures.maxAtS;
  line.peakV = static_cast<double>(figures.max);
  line.peakTitle = "Peak of run " + std::to_string(summary.index) + ": " +
                   FormatValue(metric, line.peakV) + " at " + FormatSpan(figures.maxAtS);
  if (figures.warmupEndS > 0) {
    line.warmupEndS = figures.warmupEndS;
    line.warmupTitle = "Warm-up of run " + std::to_string(summary.index) +
                       ", left out of its verdict: the first " + FormatSpan(figures.warmupEndS);
  }
  if (std::isfinite(figures.onsetS)) {
    const auto at =
        std::find_if(line.points.begin(), line.points.end(),
                     [&](const ChartPoint& point) { return point.t >= figures.onsetS; });
    if (at != line.points.end()) {
      line.onset = true;
      line.onsetT = figures.onsetS;
      line.onsetV = at->v;
      line.onsetTitle = "Run " + std::to_string(summary.index) +
                        (figures.verdict == Verdict::kGrows ? " grows since " : " grew from ") +
                        FormatSpan(figures.onsetS);
    }
  }
  if (figures.verdict == Verdict::kGrows && std::isfinite(figures.slopePerHour) &&
      std::isfinite(figures.trendIntercept)) {
    line.trend = true;
    line.trendFromS = std::isfinite(figures.onsetS) ? figures.onsetS : figures.warmupEndS;
    line.trendToS = summary.spanS;
    line.trendIntercept = figures.trendIntercept;
    line.trendPerS = figures.slopePerHour / 3600;
    line.trendTitle = "Theil\xE2\x80\x93Sen trend of run " + std::to_string(summary.index) + ": " +
                      FormatRate(metric, figures.slopePerHour);
  }
  return line;
}

std::string Describe(const std::vector<PageRun>& runs, Metric metric, const Axis& x,
                     const Axis& y) {
  std::string desc = std::string(NamesOf(metric).what) + " of " + RunCount(runs.size()) +
                     " against the time since each run's start, up to " + FormatSpan(x.hi) +
                     "; the axis runs from " + y.ticks.front().label + " to " +
                     y.ticks.back().label + ".";
  for (const PageRun& run : runs) {
    const MetricSummary& figures = run.summary[metric];
    desc += ' ' + RunName(run) + ": ";
    if (!figures.present) {
      desc += "no values.";
      continue;
    }
    desc += "from " + FormatValue(metric, static_cast<double>(figures.first)) + " to " +
            FormatValue(metric, static_cast<double>(figures.last)) + ", peak " +
            FormatValue(metric, static_cast<double>(figures.max)) + " at " +
            FormatSpan(figures.maxAtS) + ", " + VerdictName(figures.verdict) + ".";
  }
  return desc;
}

void AppendLegend(std::string& page, const std::vector<PageRun>& runs, Metric metric) {
  page += "<ul class=\"legend\">";
  for (const PageRun& run : runs) {
    const MetricSummary& figures = run.summary[metric];
    page += "<li>" + Swatch(run.style) + RunName(run, IsolatedMarkup) + " &#183; " +
            EscapeMarkup(run.summary.start);
    if (figures.present) {
      page += " &#183; min " + EscapeMarkup(FormatValue(metric, static_cast<double>(figures.min))) +
              ", max " + EscapeMarkup(FormatValue(metric, static_cast<double>(figures.max)));
    } else {
      page += " &#183; no values";
    }
    page += "</li>";
  }
  page += "</ul>\n";
}

void AppendMetricChart(std::string& page, const std::vector<PageRun>& runs, Metric metric) {
  const MetricNames& names = NamesOf(metric);
  page += std::string("<section>\n<h2 id=\"") + names.name + "\">" + names.title + "</h2>\n";
  double spanS = 0;
  bool any = false;
  double least = 0;
  double greatest = 0;
  for (const PageRun& run : runs) {
    spanS = std::max(spanS, run.summary.spanS);
    for (const ChartPoint& point : run.series) {
      least = any ? std::min(least, point.v) : point.v;
      greatest = any ? std::max(greatest, point.v) : point.v;
      any = true;
    }
  }
  if (!any) {
    page += std::string("<p class=\"note\">No run drawn here has a value of ") + names.title +
            ".</p>\n</section>\n";
    return;
  }
  ChartFrame frame;
  frame.id = std::string("chart-") + names.name;
  frame.x = TimeAxis(spanS);
  frame.y = IsBytes(metric) ? MemoryAxis(least, greatest) : CountAxis(greatest);
  frame.title = std::string(names.what) + " over time";
  frame.desc = Describe(runs, metric, frame.x, frame.y);
  std::vector<ChartLine> lines;
  lines.reserve(runs.size());
  for (const PageRun& run : runs) {
    lines.push_back(LineOf(run, metric, frame.x.hi));
  }
  AppendLegend(page, runs, metric);
  AppendChart(page, frame, lines);
  page += "\n</section>\n";
}

std::string Plural(int count, const char* one, const char* many) {
  return std::to_string(count) + (count == 1 ? one : many);
}

// The comparison's table, with a line that names the groups before it and the summing-up after.
void AppendComparisonTable(std::string& page, const Comparison& comparison,
                           const std::array<bool, kMetricCount>& judged) {
  page += "<section>\n<h2 id=\"comparison\">Comparison</h2>\n<p class=\"meta\">" +
          Swatch(StyleOf(Side::kBaseline, 0)) +
          "Baseline: " + EscapeMarkup(GroupText(comparison.choices[Side::kBaseline])) + " (" +
          RunCount(comparison.runs[Side::kBaseline].size()) + "); " +
          Swatch(StyleOf(Side::kCandidate, 0)) +
          "candidate: " + EscapeMarkup(GroupText(comparison.choices[Side::kCandidate])) + " (" +
          RunCount(comparison.runs[Side::kCandidate].size()) +
          ").</p>\n<div class=\"table\"><table class=\"compare\">\n<thead><tr><th>Metric</th>"
          "<th>Figure</th><th>Baseline</th><th>n</th><th>Candidate</th><th>n</th><th>Change</th>"
          "<th>p</th><th>Answer</th></tr></thead>\n<tbody>\n";
  for (const ComparisonRow& row : comparison.rows) {
    const char* answerClass = IsWorse(row.answer)    ? " worse"
                              : IsBetter(row.answer) ? " better"
                                                     : "";
    page += std::string("<tr><td>") + NamesOf(row.metric).heading + "</td><td>" +
            FigureName(row.figure) + "</td><td class=\"n\" data-label=\"baseline\">" +
            EscapeMarkup(GroupFigureText(row, Side::kBaseline)) +
            "</td><td class=\"n\" data-label=\"n\">" +
            std::to_string(row.groups[Side::kBaseline].runs) +
            "</td><td class=\"n\" data-label=\"candidate\">" +
            EscapeMarkup(GroupFigureText(row, Side::kCandidate)) +
            "</td><td class=\"n\" data-label=\"n\">" +
            std::to_string(row.groups[Side::kCandidate].runs) +
            "</td><td class=\"n\" data-label=\"change\">" + EscapeMarkup(ChangeText(row)) +
            "</td><td class=\"n\" data-label=\"p\">" +
            (std::isfinite(row.p) ? EscapeMarkup(FormatPValue(row.p)) : "") +
            "</td><td class=\"answer" + answerClass + "\">" + EscapeMarkup(AnswerText(row, true)) +
            "</td></tr>\n";
  }
  const ComparisonOutcome outcome = Outcome(comparison, judged);
  std::string summary = ComparisonSummaryText(comparison, judged);
  summary[0] = static_cast<char>(std::toupper(static_cast<unsigned char>(summary[0])));
  page += std::string("</tbody></table></div>\n<p class=\"outcome") +
          (outcome == ComparisonOutcome::kWorse ? " worse" : "") + "\">" + EscapeMarkup(summary) +
          ".</p>\n</section>\n";
}

// The most runs that one page draws: the last ones selected, or with --compare the last half
// of that of each group. A page of them stays readable (each of the palette's seven colours at
// most twice) and small.
constexpr size_t kMostRunsDrawn = 12;

class HtmlExporter : public Exporter {
 public:
  void Compare(const Comparison& groups) override { comparison = &groups; }
  void AddRun(const Run& run, const RunSummary& summary) override;
  void Finish(const ReportContext& context, std::ostream& out) override;

 private:
  // A run that may be drawn. One of at most kKeptSamples samples is kept as it is, which is no
  // more than its thinned series would be; a longer one only as its series, thinned already to
  // its own span. The columns of its span nest in those of the page's axis, so a line thinned
  // here and again to the axis is the line thinned once to the axis.
  struct DrawnRun {
    RunSummary summary;
    std::vector<Sample> samples;
    MetricSeries series;
    double thinnedToS = 0;  // the column width of series; 0 while it is not thinned
  };
  static constexpr size_t kKeptSamples = 2000;

  // The last runs as a ring, the oldest at oldest once it is full: its slots are reused, so
  // that a run that is not drawn costs a copy and no allocation.
  struct Ring {
    std::vector<DrawnRun> runs;
    size_t oldest = 0;

    DrawnRun& Next(size_t capacity) {
      if (runs.size() < capacity) {
        return runs.emplace_back();
      }
      DrawnRun& reused = runs[oldest];
      oldest = (oldest + 1) % capacity;
      return reused;
    }
    // From the oldest to the newest.
    DrawnRun& operator[](size_t i) { return runs[(oldest + i) % runs.size()]; }
  };

  const Comparison* comparison = nullptr;
  // The runs selected, or with --compare the baseline's and the candidate's.
  std::array<Ring, 2> rings;
  int selected = 0;
};

void HtmlExporter::AddRun(const Run& run, const RunSummary& summary) {
  ++selected;
  DrawnRun& drawn = comparison == nullptr
                        ? rings[0].Next(kMostRunsDrawn)
                        : rings[comparison->SideOf(summary.index) == Side::kCandidate ? 1 : 0].Next(
                              kMostRunsDrawn / 2);
  drawn.summary = summary;
  drawn.samples.clear();
  for (std::vector<ChartPoint>& series : drawn.series) {
    series.clear();
  }
  drawn.thinnedToS = 0;
  if (run.samples.size() <= kKeptSamples) {
    drawn.samples = run.samples;
    return;
  }
  drawn.thinnedToS = ColumnWidth(run.samples.back().elapsedS, kPlotColumns);
  drawn.series = ThinnedSeries(run.samples, drawn.thinnedToS);
}

void HtmlExporter::Finish(const ReportContext& context, std::ostream& out) {
  // The page is built as text and written at once: no stream's locale touches its numbers.
  std::string page;
  AppendHead(page, context);
  // The runs drawn in file order, each with its style.
  std::vector<std::pair<DrawnRun*, LineStyle>> runs;
  for (size_t side = 0; side < rings.size(); ++side) {
    for (size_t i = 0; i < rings[side].runs.size(); ++i) {
      runs.emplace_back(&rings[side][i],
                        comparison == nullptr
                            ? StyleOf(i)
                            : StyleOf(side == 0 ? Side::kBaseline : Side::kCandidate, i));
    }
  }
  std::sort(runs.begin(), runs.end(), [](const auto& a, const auto& b) {
    return a.first->summary.index < b.first->summary.index;
  });
  std::vector<int> indices;
  for (auto& [drawn, style] : runs) {
    if (!drawn->samples.empty()) {
      drawn->series = SeriesPoints(drawn->samples);
    }
    indices.push_back(drawn->summary.index);
  }
  if (comparison != nullptr) {
    AppendComparisonTable(page, *comparison, context.options.judged);
  }
  int drawnCount = static_cast<int>(runs.size());
  if (drawnCount < context.totalRuns) {
    page += "<p class=\"note\">The files hold " + Plural(context.totalRuns, " run", " runs") +
            ", and " + Plural(context.growingRuns, " of them grows", " of them grow") +
            ". This page draws ";
    if (selected <= drawnCount) {
      page += Plural(drawnCount, " run", " runs");
    } else if (comparison == nullptr) {
      page += "the last " + std::to_string(drawnCount) + " of the " +
              Plural(selected, " run", " runs") + " selected";
    } else {
      page += "the last " + std::to_string(rings[0].runs.size()) +
              " of the baseline and the last " + std::to_string(rings[1].runs.size()) +
              " of the candidate, of the " + Plural(selected, " run", " runs") + " compared";
    }
    page += (indices.empty() ? "" : ": " + RunNumbers(indices)) + ".</p>\n";
  }
  if (runs.empty()) {
    page += "<p class=\"note\">There is no run to draw.</p>\n";
  }
  for (Metric metric : kMetrics) {
    if (runs.empty()) {
      break;
    }
    std::vector<PageRun> pageRuns;
    for (const auto& [drawn, style] : runs) {
      pageRuns.push_back(
          {drawn->summary, drawn->series[static_cast<size_t>(metric)], drawn->thinnedToS, style});
    }
    if (metric == Metric::kMem) {
      AppendSummaryTable(page, pageRuns);
    }
    AppendMetricChart(page, pageRuns, metric);
  }
  page += "</main>\n</body>\n</html>\n";
  out.write(page.data(), static_cast<std::streamsize>(page.size()));
}

}  // namespace

std::unique_ptr<Exporter> MakeHtmlExporter() { return std::make_unique<HtmlExporter>(); }
