#include "report/export/html/series_thinning.h"

#include <algorithm>
#include <cmath>

namespace {

// The longest step between two samples that still joins them: twice the median step, and a
// second more for lines that share or skip a second of the time stamps.
double LongestJoinedStep(const std::vector<Sample>& samples) {
  if (samples.size() < 2) {
    return 0;
  }
  std::vector<double> steps;
  steps.reserve(samples.size() - 1);
  for (size_t i = 1; i < samples.size(); ++i) {
    steps.push_back(samples[i].elapsedS - samples[i - 1].elapsedS);
  }
  auto middle = steps.begin() + static_cast<std::ptrdiff_t>(steps.size() / 2);
  std::nth_element(steps.begin(), middle, steps.end());
  return 2 * *middle + 1;
}

// The points of one column within one piece of a line, of which the least and the greatest stay.
struct Column {
  bool open = false;
  long index = 0;
  ChartPoint least;
  ChartPoint greatest;
  size_t leastAt = 0;
  size_t greatestAt = 0;

  void Start(long at, const ChartPoint& point, size_t position) {
    open = true;
    index = at;
    least = greatest = point;
    leastAt = greatestAt = position;
  }
  void Add(const ChartPoint& point, size_t position) {
    if (point.v < least.v) {
      least = point;
      leastAt = position;
    }
    if (point.v > greatest.v) {
      greatest = point;
      greatestAt = position;
    }
  }
  void Close(bool breakBefore, std::vector<ChartPoint>& out) {
    if (!open) {
      return;
    }
    open = false;
    ChartPoint first = leastAt <= greatestAt ? least : greatest;
    ChartPoint second = leastAt <= greatestAt ? greatest : least;
    first.breakBefore = breakBefore;
    second.breakBefore = false;
    out.push_back(first);
    if (leastAt != greatestAt) {
      out.push_back(second);
    }
  }
};

}  // namespace

std::vector<ChartPoint> SeriesPoints(const std::vector<Sample>& samples, Metric metric) {
  std::vector<ChartPoint> points;
  points.reserve(samples.size());
  double longestStep = LongestJoinedStep(samples);
  bool broken = false;
  double previousT = 0;
  for (size_t i = 0; i < samples.size(); ++i) {
    const Sample& sample = samples[i];
    if (i > 0 && sample.elapsedS - previousT > longestStep) {
      broken = true;
    }
    previousT = sample.elapsedS;
    const std::optional<int64_t>& value = sample[metric];
    if (!value) {
      broken = true;
      continue;
    }
    points.push_back({sample.elapsedS, static_cast<double>(*value), broken && !points.empty()});
    broken = false;
  }
  return points;
}

double ColumnWidth(double spanS, int columns) {
  const double least = spanS / std::max(columns, 1);
  if (!(least > 0) || !std::isfinite(least)) {
    return 1;
  }
  double width = std::exp2(std::ceil(std::log2(least)));
  // log2 and exp2 may land a hair off: the width must be a power of two and not below least.
  return width < least ? 2 * width : width;
}

std::vector<ChartPoint> ThinPoints(const std::vector<ChartPoint>& points, double columnWidthS) {
  std::vector<ChartPoint> thinned;
  const double perSecond = columnWidthS > 0 ? 1 / columnWidthS : 0;
  Column column;
  bool pieceStarts = false;
  for (size_t i = 0; i < points.size(); ++i) {
    const ChartPoint& point = points[i];
    const long at = std::max(0L, static_cast<long>(std::floor(point.t * perSecond)));
    if (point.breakBefore || !column.open || at != column.index) {
      column.Close(pieceStarts, thinned);
      pieceStarts = point.breakBefore;
      column.Start(at, point, i);
    } else {
      column.Add(point, i);
    }
  }
  column.Close(pieceStarts, thinned);
  return thinned;
}
