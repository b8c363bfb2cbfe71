#pragma once

#include <array>
#include <cstddef>
#include <vector>

#include "report/run.h"

// A run's series made into the points of a chart's line, and thinned to what a chart can show.

// One point of a line: seconds since the run's start, and the value (bytes or a count).
struct ChartPoint {
  double t = 0;
  double v = 0;
  bool breakBefore = false;  // starts a new piece of the line: no line leads to this point
};

// The points of one line per metric, indexed by Metric.
using MetricSeries = std::array<std::vector<ChartPoint>, kMetricCount>;

// The values of each metric of a run, in order, from one pass over the samples. An empty field
// is left out and breaks its line, and so does a step in time longer than twice the run's usual
// step and a second more (a machine that slept, lines that were lost), so that nothing is drawn
// where nothing was measured.
MetricSeries SeriesPoints(const std::vector<Sample>& samples);

// The width of the columns that a line over [0, spanS] is thinned to for `columns` pixel columns:
// the least power of two seconds (2^k, k of any sign) that is at least spanS / columns, so that
// the line keeps at most two points per pixel column. Because the widths are powers of two, the
// columns of a shorter span nest in those of a longer one.
double ColumnWidth(double spanS, int columns);

// The points thinned to columns of columnWidthS seconds from 0 on: of the points that fall in
// one column, only the least and the greatest, in the order they came, so that peaks and dips
// survive, joined as one mark even where the column also holds a gap. A break stays where a gap
// leaves at least one whole column between two points; a shorter one joins them. The result
// holds at most two points per column, gaps or none. As columns of ColumnWidth nest, thinning
// points again, to a wider ColumnWidth, gives what thinning them once to it would have given.
std::vector<ChartPoint> ThinPoints(const std::vector<ChartPoint>& points, double columnWidthS);

// ThinPoints of each of SeriesPoints(samples), without holding the points between: a long
// run's lines cost the memory of their thinned points only.
MetricSeries ThinnedSeries(const std::vector<Sample>& samples, double columnWidthS);

// ThinPoints as the points come, one by one.
class LineThinner {
 public:
  explicit LineThinner(double columnWidthS);
  void Add(const ChartPoint& point);
  // The thinned points of all that was added; the thinner is spent.
  std::vector<ChartPoint> Finish();

 private:
  void Start(long at, const ChartPoint& point);
  void Close();

  double perSecond;
  std::vector<ChartPoint> thinned;
  size_t added = 0;
  // The open column: its index, and its least and greatest points with when they came.
  bool open = false;
  bool columnBreaks = false;  // the line breaks before it
  long index = 0;
  ChartPoint least;
  ChartPoint greatest;
  size_t leastAt = 0;
  size_t greatestAt = 0;
};
