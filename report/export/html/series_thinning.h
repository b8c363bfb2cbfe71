#pragma once

#include <vector>

#include "report/run.h"

// A run's series made into the points of a chart's line, and thinned to what a chart can show.

// One point of a line: seconds since the run's start, and the value (bytes or a count).
struct ChartPoint {
  double t = 0;
  double v = 0;
  bool breakBefore = false;  // starts a new piece of the line: no line leads to this point
};

// The values of one metric of a run, in order. An empty field is left out and breaks the line,
// and so does a step in time longer than twice the run's usual step and a second more (a machine
// that slept, lines that were lost), so that nothing is drawn where nothing was measured.
std::vector<ChartPoint> SeriesPoints(const std::vector<Sample>& samples, Metric metric);

// The width of the columns that a line over [0, spanS] is thinned to for `columns` pixel columns:
// the least power of two seconds (2^k, k of any sign) that is at least spanS / columns, so that
// the line keeps at most two points per pixel column. Because the widths are powers of two, the
// columns of a shorter span nest in those of a longer one.
double ColumnWidth(double spanS, int columns);

// The points thinned to columns of columnWidthS seconds from 0 on: of the points that fall in
// one column within one piece of the line, only the least and the greatest, in the order they
// came, so that peaks and dips survive. The result holds at most two points per column and
// piece, and the breaks stay where they were. As columns of ColumnWidth nest, thinning points
// again, to a wider ColumnWidth, gives what thinning them once to it would have given.
std::vector<ChartPoint> ThinPoints(const std::vector<ChartPoint>& points, double columnWidthS);
