/*
 * Builds runs with known numbers, has the HTML form write them as a page, and checks the text of
 * that page for rows, lines, notes and marks. Most tests go through Page, which summarises the
 * runs with default options, adds them in order and then finishes the form; the comparison test
 * makes these calls itself, because Compare has to come before the first AddRun. DrawnLines cuts
 * the line paths out of the page and LineCoordinates turns them into numbers, so that positions
 * can be checked as well as wording. The tests share no state but the global locale, which the
 * last one changes and puts back.
 */
#include "report/export/export_forms.h"

#include "report/export/html/svg_chart.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <functional>
#include <locale>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include "testing/report_runs.h"
#include "testing/report_summaries.h"

namespace {

constexpr double kMiB = 1024 * 1024;
// The most runs that a page draws, as the README says.
constexpr size_t kMostRunsDrawn = 12;

using testing_support::SampleValues;

// A run of samples stepS apart whose values follow shape, numbered index and labelled label.
::Run NamedRun(int index, const std::string& label, int samples, double stepS,
               const std::function<SampleValues(double t)>& shape) {
  ::Run run = testing_support::MakeRun(samples, stepS,
                                       [&](double t, testing_support::Noise&) { return shape(t); });
  // Finish sorts the drawn runs by index and prints it as "Run 3", so a test with several runs
  // gives each its own number.
  run.index = index;
  run.label = label;
  return run;
}

// The three values are MEM, VMEM and threads, in that order; VMEM is half of MEM so that the two
// charts differ.
std::function<SampleValues(double t)> Flat(double bytes) {
  return [bytes](double) { return SampleValues{bytes, bytes / 2, 4}; };
}

ReportContext Context(int totalRuns, int growingRuns) {
  ReportContext context;
  context.files = {"performance.csv"};
  context.totalRuns = totalRuns;
  // Both counts reach the page's note as they are given: the exporter does not work them out from
  // the runs it is handed, so they need not agree with them.
  context.growingRuns = growingRuns;
  context.madeAt = "2026-12-22 14:03:04";
  return context;
}

// The stream is taken by value so that a test can move in one with a locale of its own. Begin is
// left out because the HTML form does not override it, and the base class does nothing there.
std::string Page(const std::vector<::Run>& runs, const ReportContext& context,
                 std::ostringstream out = std::ostringstream()) {
  std::unique_ptr<Exporter> exporter = MakeHtmlExporter();
  for (const ::Run& run : runs) {
    exporter->AddRun(run, Summarise(run, AnalysisOptions()));
  }
  exporter->Finish(context, out);
  return out.str();
}

size_t Count(const std::string& text, const std::string& what) {
  size_t count = 0;
  for (size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + 1)) {
    ++count;
  }
  return count;
}

// The drawn lines in page order: the d and the rest of the attributes of each. (Found without
// std::regex, whose recursion overflows the stack on paths this long.)
struct DrawnLine {
  std::string d;
  std::string rest;
};
std::vector<DrawnLine> DrawnLines(const std::string& page) {
  std::vector<DrawnLine> lines;
  const std::string start = "<path class=\"line\" d=\"";
  for (size_t at = page.find(start); at != std::string::npos; at = page.find(start, at + 1)) {
    size_t d = at + start.size();
    size_t dEnd = page.find('"', d);
    // The second length runs from the quote to the closing bracket, so rest starts just after the
    // quote and still includes the bracket. With the quote at 50 and the bracket at 70, it is the
    // 20 characters 51 to 70, such as a stroke attribute followed by "/>".
    lines.push_back({page.substr(d, dEnd - d), page.substr(dEnd + 1, page.find('>', dEnd) - dEnd)});
  }
  return lines;
}

// The coordinates of the drawn lines, each line as its x, y pairs.
std::vector<std::vector<double>> LineCoordinates(const std::string& page) {
  std::vector<std::vector<double>> coordinates;
  for (DrawnLine& line : DrawnLines(page)) {
    // Path commands are letters, so blanking them leaves plain numbers: x at the even places, y at
    // the odd ones. Separate pieces of one line run together here; a test that cares about pieces
    // counts the "M"s in d instead.
    std::replace_if(
        line.d.begin(), line.d.end(), [](char c) { return std::isalpha(c) != 0; }, ' ');
    std::istringstream numbers(line.d);
    // A new stream starts with the global locale; the classic one reads the decimal points
    // whatever that is.
    numbers.imbue(std::locale::classic());
    std::vector<double> values;
    for (double value; numbers >> value;) {
      values.push_back(value);
    }
    coordinates.push_back(values);
  }
  return coordinates;
}

TEST(HtmlExportTest, DrawsAtMostTheLastTwelveRunsAndCountsTheRest) {
  struct Case {
    const char* why;
    std::vector<int> selected;  // the runs' numbers
    int totalRuns;
    std::string note;  // "" when the page draws every run
  };
  // The note appears when fewer runs are drawn than the files hold. Three of 3 gives none; 15
  // selected leave runs 4 to 15 in the ring of twelve; 3 selected of 10 are all drawn, so the
  // wording has no "last". Runs 5 and 6 stay "5, 6", since a dash needs three numbers in a row.
  const Case cases[] = {
      {"every run", {1, 2, 3}, 3, ""},
      {"more than twelve",
       {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15},
       15,
       "The files hold 15 runs, and 1 of them grows. This page draws the last 12 of the 15 runs "
       "selected: 4&#8211;15."},
      {"a selection",
       {2, 5, 6},
       10,
       "The files hold 10 runs, and 1 of them grows. This page draws 3 runs: 2, 5, 6."},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.why);
    std::vector<::Run> runs;
    for (int index : c.selected) {
      runs.push_back(NamedRun(index, "run", 20, 1, Flat(10 * kMiB)));
    }
    std::string page = Page(runs, Context(c.totalRuns, 1));
    size_t drawn = std::min<size_t>(c.selected.size(), kMostRunsDrawn);
    // Heading rows hold th cells, so this counts the body rows of the summary table, the one table
    // on a page without a comparison.
    EXPECT_EQ(Count(page, "<tr><td"), drawn);
    EXPECT_EQ(Count(page, "class=\"line\""), 3 * drawn) << "one line per run in each chart";
    EXPECT_EQ(Count(page, "role=\"img\""), 3u);
    if (c.note.empty()) {
      EXPECT_EQ(Count(page, "The files hold"), 0u);
    } else {
      EXPECT_NE(page.find(c.note), std::string::npos);
    }
    // The first run drawn has the palette's first colour, in the table and in every chart.
    size_t firstRow = page.find("<tr><td");
    std::string row = page.substr(firstRow, page.find("</tr>", firstRow) - firstRow);
    // With 15 selected and 12 drawn this is selected[3], run 4: the oldest run that the ring still
    // holds.
    EXPECT_NE(row.find(">" + std::to_string(c.selected[c.selected.size() - drawn]) + "</td>"),
              std::string::npos);
    EXPECT_NE(row.find("#0072B2"), std::string::npos);
    // The colours repeat after seven runs, dashed.
    auto lines = [&page](const std::string& rest) {
      std::vector<DrawnLine> all = DrawnLines(page);
      return std::count_if(all.begin(), all.end(), [&rest](const DrawnLine& line) {
        return line.rest == " stroke=\"#0072B2\"" + rest;
      });
    };
    EXPECT_EQ(lines("/>"), 3);
    // Comparing all of rest tells a solid stroke from a dashed one. Slot 7 is the first to reuse
    // the first colour, so an eighth run adds one dashed line to each of the three charts.
    EXPECT_EQ(lines(" stroke-dasharray=\"9 4\"/>"), drawn > 7 ? 3 : 0);
  }
}

TEST(HtmlExportTest, ComparisonAboveTheChartsAndTheGroupsInTwoColourFamilies) {
  // Ten baseline runs and three candidate runs: the last six of the baseline are drawn.
  Comparison comparison = testing_support::KnownComparison();
  comparison.runs[Side::kBaseline] = {1, 2, 3, 4, 5, 6, 7, 8, 9, 10};
  comparison.runs[Side::kCandidate] = {11, 12, 13};
  std::unique_ptr<Exporter> exporter = MakeHtmlExporter();
  // The exporter keeps a pointer to the comparison and reads it again in Finish, so the object
  // must outlive that call.
  exporter->Compare(comparison);
  for (int index = 1; index <= 13; ++index) {
    const ::Run run = NamedRun(index, "run", 20, 1, Flat(10 * kMiB));
    exporter->AddRun(run, Summarise(run, AnalysisOptions()));
  }
  std::ostringstream out;
  exporter->Finish(Context(13, 0), out);
  const std::string page = out.str();
  const size_t table = page.find("<h2 id=\"comparison\">");
  ASSERT_NE(table, std::string::npos);
  EXPECT_LT(table, page.find("role=\"img\""));
  EXPECT_NE(page.find("Baseline: a.csv (10 runs); "), std::string::npos);
  EXPECT_NE(page.find("<td class=\"answer worse\">worse</td>"), std::string::npos);
  EXPECT_NE(page.find("<p class=\"outcome worse\">The candidate is worse: VMEM level +12.0% "
                      "(+12.0 MiB).</p>"),
            std::string::npos);
  // Each group has a ring of six, half of a page's twelve. The baseline keeps 5 to 10 and the
  // candidate all of 11 to 13, nine runs in one unbroken range.
  EXPECT_NE(page.find("This page draws the last 6 of the baseline and the last 3 of the "
                      "candidate, of the 13 runs compared: 5&#8211;13."),
            std::string::npos);
  const std::vector<DrawnLine> lines = DrawnLines(page);
  ASSERT_EQ(lines.size(), 3u * 9);
  const std::string cool[] = {"#0072B2", "#56B4E9", "#009E73"};
  const std::string warm[] = {"#D55E00", "#E69F00", "#CC79A7"};
  for (size_t i = 0; i < lines.size(); ++i) {
    const bool baseline = i % 9 < 6;  // runs 5 to 10 come first in each chart
    const std::string colour = lines[i].rest.substr(lines[i].rest.find('#'), 7);
    const auto& family = baseline ? cool : warm;
    EXPECT_NE(std::find(std::begin(family), std::end(family), colour), std::end(family))
        << "line " << i << ": " << lines[i].rest;
  }
  EXPECT_NE(page.find("Run 11 \u201C<bdi>run</bdi>\u201D, candidate"), std::string::npos);
}

TEST(HtmlExportTest, RunsShareOneTimeAxisFromTheirOwnStart) {
  // 101 samples a second apart span 100 s and 51 span 50 s. The axis ends at the longer span, so
  // the second line has to end exactly halfway across.
  std::vector<::Run> runs = {NamedRun(1, "long", 101, 1, Flat(10 * kMiB)),
                             NamedRun(2, "half as long", 51, 1, Flat(10 * kMiB))};
  std::vector<std::vector<double>> lines = LineCoordinates(Page(runs, Context(2, 0)));
  ASSERT_EQ(lines.size(), 6u);
  for (size_t chart = 0; chart < 3; ++chart) {
    const std::vector<double>& longer = lines[2 * chart];
    const std::vector<double>& shorter = lines[2 * chart + 1];
    EXPECT_EQ(longer[0], 0);
    EXPECT_EQ(shorter[0], 0);
    EXPECT_EQ(longer[longer.size() - 2], kPlotColumns);
    EXPECT_EQ(shorter[shorter.size() - 2], kPlotColumns / 2);
  }
}

TEST(HtmlExportTest, AVeryLongRunIsThinnedAndKeepsItsPeak) {
  // 200,000 samples of 100 ms, one of them a spike: far more than a chart has pixels; and the
  // same with every other sample empty, each gap far shorter than a pixel column.
  for (bool gaps : {false, true}) {
    SCOPED_TRACE(gaps ? "every other sample empty" : "no gaps");
    auto spiky = [gaps](double t) {
      // Odd-numbered samples are left empty. The spike at 12345.6 s is sample 123456, an even one,
      // so it is there in both passes. Rounding is needed because t * 10 may fall just beside a
      // whole number.
      if (gaps && std::lround(t * 10) % 2 == 1) {
        return SampleValues{};
      }
      double bytes =
          std::fabs(t - 12345.6) < 0.01 ? 90 * kMiB : 10 * kMiB + std::fmod(t * 7919, 13) * 4096;
      return SampleValues{bytes, bytes, 4};
    };
    std::vector<::Run> runs = {NamedRun(1, "long", 200000, 0.1, spiky)};
    std::string page = Page(runs, Context(1, 0));
    std::vector<std::vector<double>> lines = LineCoordinates(page);
    ASSERT_EQ(lines.size(), 3u);
    for (const std::vector<double>& line : lines) {
      // About 20,000 s over 1000 columns puts some 200 samples in each column, of which at most
      // two points may remain.
      EXPECT_LE(line.size() / 2, 2u * kPlotColumns);
    }
    // One piece of line in each chart.
    for (const DrawnLine& line : DrawnLines(page)) {
      EXPECT_EQ(Count(line.d, "M"), 1u);
    }
    // The spike is the top of the MEM line: the least y.
    double top = kPlotHeight;
    for (size_t i = 1; i < lines[0].size(); i += 2) {
      top = std::min(top, lines[0][i]);
    }
    // The axis starts at zero and ends above 90 MiB, so without the spike the line would stay near
    // 10 MiB, in the bottom ninth of the plot. Passing this means that the peak outlived the
    // thinning.
    EXPECT_LT(top, kPlotHeight * 0.2);
    EXPECT_LT(page.size(), 200000u);
  }
}

TEST(HtmlExportTest, TextFromTheLogStaysText) {
  const std::string hostile = "<script>alert(1)</script>\"><img src=x onerror=alert(1)>";
  std::vector<::Run> runs = {NamedRun(1, hostile, 20, 1, Flat(kMiB))};
  runs[0].start = "<b>02:03:04 PM</b>";
  ReportContext context = Context(1, 0);
  // The file name is written inside the page's title element, which an unescaped closing tag would
  // end early, turning the rest into live markup.
  context.files = {"</title><script>alert(2)</script>.csv"};
  std::string page = Page(runs, context);
  EXPECT_EQ(Count(page, "<script"), 0u);
  EXPECT_EQ(Count(page, "<img"), 0u);
  // The closing bracket matters: the page's own body and bdi tags also begin with "<b".
  EXPECT_EQ(Count(page, "<b>"), 0u);
  // One table row and three legend entries already make four, hence a lower bound.
  EXPECT_GE(Count(page,
                  "&lt;script&gt;alert(1)&lt;/script&gt;&quot;&gt;&lt;img src=x "
                  "onerror=alert(1)&gt;"),
            4u)
      << "in the table, the legends and the charts";
}

TEST(HtmlExportTest, SaysWhatItCannotDraw) {
  auto noVmem = [](double) { return SampleValues{kMiB, std::nullopt, 3}; };
  std::string page = Page({NamedRun(1, "no private bytes", 20, 1, noVmem)}, Context(1, 0));
  EXPECT_NE(page.find("No run drawn here has a value of VMEM"), std::string::npos);
  // The VMEM section ends after its note, before any chart is made, which leaves MEM and threads.
  EXPECT_EQ(Count(page, "role=\"img\""), 2u);

  page = Page({}, Context(0, 0));
  EXPECT_NE(page.find("There is no run to draw."), std::string::npos);
  EXPECT_EQ(Count(page, "<svg"), 0u);
  EXPECT_NE(page.find("</html>"), std::string::npos);
}

TEST(HtmlExportTest, MarksWhereGrowthBegins) {
  // Level until 3m20s, then 64 KiB/s in both kinds of memory; the trend starts at the onset.
  std::vector<::Run> runs = {NamedRun(1, "late leak", 300, 1, [](double t) {
    // The last sample is at 299 s, so the leak reaches 99 * 64 KiB, about 6.2 MiB.
    const double leak = 64 * 1024 * std::max(t - 200, 0.0);
    return SampleValues{20 * kMiB + leak, 10 * kMiB + leak, 4};
  })};
  const std::string page = Page(runs, Context(1, 1));
  EXPECT_EQ(Count(page, "class=\"onset\""), 2u) << "on the two memory charts, not on threads";
  EXPECT_EQ(Count(page, "<title>Run 1 grows since 3m20s</title>"), 2u);
  // The trend band begins at 3m20s, at x = 200 / 299 of the 1000 columns: 668.9.
  EXPECT_NE(page.find("class=\"trend\" d=\"M668.9"), std::string::npos);
}

// Decimal commas and digit grouping, as a German user's locale has them.
class CommaDecimals : public std::numpunct<char> {
 protected:
  char do_decimal_point() const override { return ','; }
  char do_thousands_sep() const override { return '.'; }
  // Groups of three digits: 1500 would come out as "1.500".
  std::string do_grouping() const override { return "\3"; }
};

TEST(HtmlExportTest, NumbersDoNotFollowTheLocale) {
  std::vector<::Run> runs = {NamedRun(1, "leak", 1500, 0.5, [](double t) {
    return SampleValues{1.5 * kMiB + t * 1000, 2.5 * kMiB + t * 20000, 4};
  })};
  std::string plain = Page(runs, Context(1, 1));
  // The locale owns the facet and deletes it, so there is no delete here.
  std::locale comma(std::locale::classic(), new CommaDecimals);
  // Changing the global locale catches streams made inside the exporter, and imbuing out catches
  // the one handed to it. The old locale is put back before the checks, so that a failed one
  // cannot affect later tests.
  std::locale previous = std::locale::global(comma);
  std::ostringstream out;
  out.imbue(comma);
  std::string localised = Page(runs, Context(1, 1), std::move(out));
  std::locale::global(previous);
  EXPECT_EQ(localised, plain);
  EXPECT_NE(plain.find(">1500</td>"), std::string::npos) << "no digit grouping";
  EXPECT_NE(plain.find("class=\"trend\""), std::string::npos) << "the trend line's figures too";
}

}  // namespace
