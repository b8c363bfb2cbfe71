/*
 * Draws one chart as a block of HTML text appended to the page string. AppendChart builds a single
 * Plot from the frame's two axes and passes it to the helpers, so that labels, grid, shades,
 * trends and lines share one mapping from axis values to plot coordinates. Coordinates and
 * percentages pass through AppendCoordinate, which keeps them short. Text that a reader sees is
 * escaped as it is written, so callers hand it over plain.
 */
#include "report/export/html/svg_chart.h"

#include <algorithm>
#include <charconv>

#include "report/export/html/html_text.h"

namespace {

// A coordinate to a tenth of a unit, without a trailing ".0": the bulk of the page.
void AppendCoordinate(std::string& out, double value) {
  // Fixed notation of a huge value can need more than 32 characters; to_chars then reports an
  // error and a plain 0 goes out, which keeps the path data readable.
  char text[32];
  auto result = std::to_chars(text, text + sizeof text, value, std::chars_format::fixed, 1);
  if (result.ec != std::errc()) {
    out += '0';
    return;
  }
  const char* begin = text;
  const char* end = result.ptr;
  // 12.0 becomes 12, while 12.5 stays as it is.
  if (end - begin >= 2 && end[-2] == '.' && end[-1] == '0') {
    end -= 2;
  }
  // A small negative value such as -0.04 rounds to -0.0 and has just been cut to -0; the sign is
  // dropped so that 0 is written.
  if (end - begin == 2 && begin[0] == '-' && begin[1] == '0') {
    ++begin;
  }
  out.append(begin, end);
}

// Maps times and values to plot coordinates. It keeps references to the axes, so they must outlive
// it, and it divides by hi - lo, so an axis needs two different ends.
class Plot {
 public:
  Plot(const Axis& xAxis, const Axis& yAxis) : x(xAxis), y(yAxis) {}

  // On an axis from 0 to 200, t = 50 lands at 250 of the 1000 columns.
  double X(double t) const { return (t - x.lo) / (x.hi - x.lo) * kPlotColumns; }
  // SVG counts y downwards, so the value is turned over: on an axis from 0 to 60, v = 45 lands at
  // 300 - 225 = 75, and lo lies at the bottom, 300.
  double Y(double v) const { return kPlotHeight - (v - y.lo) / (y.hi - y.lo) * kPlotHeight; }
  // Percentages for the HTML labels beside the plot.
  double LeftPercent(double t) const { return X(t) / kPlotColumns * 100; }
  double TopPercent(double v) const { return Y(v) / kPlotHeight * 100; }

  // A space as the command goes on with the previous one, as SVG path data lets a command letter
  // be left out when it repeats.
  void Point(std::string& d, char command, double t, double v) const {
    d += command;
    AppendCoordinate(d, X(t));
    d += ' ';
    AppendCoordinate(d, Y(v));
  }

 private:
  const Axis& x;
  const Axis& y;
};

void AppendPercent(std::string& out, double value) {
  AppendCoordinate(out, value);
  out += '%';
}

// Browsers show a title element as the hover text of its parent; an empty title writes no element.
void AppendTitle(std::string& out, const std::string& title) {
  if (!title.empty()) {
    out += "<title>" + EscapeMarkup(title) + "</title>";
  }
}

// A break starts a new piece with M, the next point draws with L, and those after it repeat the L
// silently: three joined points give "M0 300L10 290 20 280".
std::string LinePath(const Plot& plot, const std::vector<ChartPoint>& points) {
  std::string d;
  // A command, two coordinates such as 123.4 and the space between them make 12 characters.
  d.reserve(points.size() * 12);
  for (size_t i = 0; i < points.size(); ++i) {
    const ChartPoint& point = points[i];
    if (i == 0 || point.breakBefore) {
      plot.Point(d, 'M', point.t, point.v);
      // A piece of one point is drawn as a dot by the round line cap.
      if (i + 1 == points.size() || points[i + 1].breakBefore) {
        d += "h0";
      }
    } else {
      // The first point starts a piece whether or not its breakBefore is set, so i == 1 has to be
      // asked for separately.
      plot.Point(d, i == 1 || points[i - 1].breakBefore ? 'L' : ' ', point.t, point.v);
    }
  }
  return d;
}

// The column is as wide as the longest label plus one, and at least 10ch: labels of up to 9 bytes
// get 10ch, one of 12 bytes gets 13ch.
void AppendValueLabels(std::string& out, const ChartFrame& frame, const Plot& plot) {
  size_t widest = 0;
  for (const AxisTick& tick : frame.y.ticks) {
    widest = std::max(widest, tick.label.size());
  }
  // One width for the usual labels, so that the plots of a page line up.
  out += "<div class=\"y\" style=\"width:" + std::to_string(std::max<size_t>(widest + 1, 10)) +
         "ch\" aria-hidden=\"true\">";
  for (const AxisTick& tick : frame.y.ticks) {
    out += "<span style=\"top:";
    AppendPercent(out, plot.TopPercent(tick.value));
    out += "\">" + EscapeMarkup(tick.label) + "</span>";
  }
  out += "</div>";
}

// Labels are placed in percent of the plot's width, so they follow the SVG as it stretches.
void AppendTimeLabels(std::string& out, const ChartFrame& frame, const Plot& plot) {
  out += "<div class=\"x\" aria-hidden=\"true\">";
  for (size_t i = 0; i < frame.x.ticks.size(); ++i) {
    const AxisTick& tick = frame.x.ticks[i];
    // Every other label gives way on a narrow screen.
    out += i % 2 == 1 ? "<span class=\"alt\" style=\"left:" : "<span style=\"left:";
    AppendPercent(out, plot.LeftPercent(tick.value));
    out += "\">" + EscapeMarkup(tick.label) + "</span>";
  }
  out += "</div><div class=\"xunit\">" + EscapeMarkup(frame.x.unit) +
         " since each run&#39;s start</div>";
}

// One path holds the whole grid: a move and an H across the full width for each value tick, a move
// and a V down the full height for each time tick.
void AppendGrid(std::string& out, const ChartFrame& frame, const Plot& plot) {
  out += "<path class=\"grid\" d=\"";
  for (const AxisTick& tick : frame.y.ticks) {
    out += "M0 ";
    AppendCoordinate(out, plot.Y(tick.value));
    out += "H" + std::to_string(kPlotColumns);
  }
  for (const AxisTick& tick : frame.x.ticks) {
    out += 'M';
    AppendCoordinate(out, plot.X(tick.value));
    out += " 0V" + std::to_string(kPlotHeight);
  }
  out += "\"/>";
}

// The warm-up shades the part of the plot that the run's line crosses in it, so that the shades
// of runs at different heights stay apart.
void AppendWarmup(std::string& out, const Plot& plot, const ChartLine& line) {
  // The bounds start inverted, so the first point sets both; if no point lies before the warm-up's
  // end they stay so, and nothing is drawn.
  double top = kPlotHeight;
  double bottom = 0;
  for (const ChartPoint& point : line.points) {
    // Points are in time order, so the first one past the warm-up ends the search.
    if (point.t >= line.warmupEndS) {
      break;
    }
    top = std::min(top, plot.Y(point.v));
    bottom = std::max(bottom, plot.Y(point.v));
  }
  if (!(line.warmupEndS > 0) || bottom < top) {
    return;
  }
  // 12 units above and below, so that a flat line at 150 still gets a visible band from 138 to
  // 162.
  constexpr double kMargin = kPlotHeight / 25.0;
  top = std::max(0.0, top - kMargin);
  bottom = std::min(double{kPlotHeight}, bottom + kMargin);
  out += "<rect class=\"warmup\" x=\"0\" y=\"";
  AppendCoordinate(out, top);
  out += "\" width=\"";
  // The warm-up may last longer than the time axis; its shade stops at the plot's right edge.
  AppendCoordinate(out, std::min(plot.X(line.warmupEndS), double{kPlotColumns}));
  out += "\" height=\"";
  AppendCoordinate(out, bottom - top);
  out += "\" fill=\"" + line.colour + "\">";
  AppendTitle(out, line.warmupTitle);
  out += "</rect>";
}

// The trend line, cut to the plot: the plot does not clip, so that the marks on its edges show
// whole.
void AppendTrend(std::string& out, const Plot& plot, const Axis& y, const ChartLine& line) {
  if (!line.trend) {
    return;
  }
  double from = line.trendFromS;
  double to = line.trendToS;
  // Finds the times at which the trend meets the bottom and top of the value axis; a falling trend
  // meets them in the other order, hence the min and max. With values 0 to 100, intercept 20 and
  // slope 2, these are -10 and 40, so a trend from 0 to 60 is drawn from 0 to 40. A level trend
  // has no such times and is either wholly inside or left out.
  if (line.trendPerS != 0) {
    double atLo = (y.lo - line.trendIntercept) / line.trendPerS;
    double atHi = (y.hi - line.trendIntercept) / line.trendPerS;
    from = std::max(from, std::min(atLo, atHi));
    to = std::min(to, std::max(atLo, atHi));
  } else if (line.trendIntercept < y.lo || line.trendIntercept > y.hi) {
    return;
  }
  // Nothing is left when the trend lies outside the plot for its whole time.
  if (!(from < to)) {
    return;
  }
  out += "<path class=\"trend\" d=\"";
  plot.Point(out, 'M', from, line.trendIntercept + line.trendPerS * from);
  plot.Point(out, 'L', to, line.trendIntercept + line.trendPerS * to);
  out += "\" stroke=\"" + line.colour + "\">";
  AppendTitle(out, line.trendTitle);
  out += "</path>";
}

// The group's title serves the line itself, while the onset and peak marks inside it carry titles
// of their own. The marks follow the line, so they are painted over it.
void AppendLine(std::string& out, const Plot& plot, const ChartLine& line) {
  out += "<g class=\"run\">";
  AppendTitle(out, line.title);
  out += "<path class=\"line\" d=\"" + LinePath(plot, line.points) + "\" stroke=\"" + line.colour +
         '"';
  if (!line.dash.empty()) {
    out += " stroke-dasharray=\"" + line.dash + '"';
  }
  out += "/>";
  if (line.onset) {
    // A short upright stroke across the line, as tall on every chart.
    constexpr double kReach = kPlotHeight / 20.0;
    const double y = plot.Y(line.onsetV);
    out += "<path class=\"onset\" d=\"M";
    AppendCoordinate(out, plot.X(line.onsetT));
    out += ' ';
    AppendCoordinate(out, y - kReach);
    out += 'V';
    AppendCoordinate(out, y + kReach);
    out += "\" stroke=\"" + line.colour + "\">";
    AppendTitle(out, line.onsetTitle);
    out += "</path>";
  }
  if (line.peak) {
    // The same dot is drawn twice, the halo first so that it lies under the peak's mark.
    std::string d;
    plot.Point(d, 'M', line.peakT, line.peakV);
    d += "h0";
    out += "<path class=\"halo\" d=\"" + d + "\"/><path class=\"peak\" d=\"" + d + "\" stroke=\"" +
           line.colour + "\">";
    AppendTitle(out, line.peakTitle);
    out += "</path>";
  }
  out += "</g>";
}

}  // namespace

void AppendChart(std::string& page, const ChartFrame& frame, const std::vector<ChartLine>& lines) {
  Plot plot(frame.x, frame.y);
  // The id prefixes two element ids that aria-labelledby refers to: "mem" gives "mem-title" and
  // "mem-desc".
  std::string id = EscapeMarkup(frame.id);
  page += "<div class=\"frame\">";
  AppendValueLabels(page, frame, plot);
  page += "<svg class=\"plot\" xmlns=\"http://www.w3.org/2000/svg\" viewBox=\"0 0 " +
          std::to_string(kPlotColumns) + ' ' + std::to_string(kPlotHeight) +
          "\" preserveAspectRatio=\"none\" role=\"img\" aria-labelledby=\"" + id + "-title " + id +
          "-desc\"><title id=\"" + id + "-title\">" + EscapeMarkup(frame.title) +
          "</title><desc id=\"" + id + "-desc\">" + EscapeMarkup(frame.desc) + "</desc>";
  // Each layer goes over the runs in a pass of its own; one pass per run would paint a later run's
  // shade over an earlier run's line.
  for (const ChartLine& line : lines) {
    AppendWarmup(page, plot, line);
  }
  AppendGrid(page, frame, plot);
  for (const ChartLine& line : lines) {
    AppendTrend(page, plot, frame.y, line);
  }
  for (const ChartLine& line : lines) {
    AppendLine(page, plot, line);
  }
  page += "</svg>";
  AppendTimeLabels(page, frame, plot);
  page += "</div>";
}
