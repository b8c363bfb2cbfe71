#pragma once

#include <string>
#include <vector>

#include "report/export/html/chart_axis.h"
#include "report/export/html/series_thinning.h"

// One chart of the page: the lines of the runs in an inline SVG that stretches to the width of
// the page, with its tick labels in HTML beside it, so that they keep their size on any screen.

// The plot's own coordinates. A line is thinned to two points per one of kPlotColumns columns,
// which is as many as the widest plot the page lays out has pixels.
constexpr int kPlotColumns = 1000;
constexpr int kPlotHeight = 300;

// One run's line in a chart, and what is drawn with it. Text is plain: the chart escapes it.
struct ChartLine {
  std::string colour;              // "#0072B2"
  std::string dash;                // the line's dash pattern, "" for a solid line
  std::string title;               // shown on hover: the run's label, min and max
  std::vector<ChartPoint> points;  // in time order, in the axes' units
  bool peak = false;               // mark the peak at (peakT, peakV)
  double peakT = 0;
  double peakV = 0;
  std::string peakTitle;
  double warmupEndS = 0;  // shade [0, warmupEndS) when above 0
  std::string warmupTitle;
  bool onset = false;  // mark where the judged growth begins, at (onsetT, onsetV)
  double onsetT = 0;
  double onsetV = 0;
  std::string onsetTitle;
  bool trend = false;  // draw value = trendIntercept + trendPerS * t from trendFromS to trendToS
  double trendFromS = 0;
  double trendToS = 0;
  double trendIntercept = 0;
  double trendPerS = 0;
  std::string trendTitle;
};

struct ChartFrame {
  std::string id;     // unique in the page: names the chart's title and description
  std::string title;  // what the chart shows, for assistive technology
  std::string desc;   // the lines in words
  Axis x;
  Axis y;
};

// Appends the chart to page as one HTML block: the tick labels and the SVG (role "img", with its
// title and description) of the warm-up shades, grid, trend lines, lines, and the onset and peak
// marks, in that order, so that the lines lie above the shading. The SVG is also well-formed XML.
void AppendChart(std::string& page, const ChartFrame& frame, const std::vector<ChartLine>& lines);
