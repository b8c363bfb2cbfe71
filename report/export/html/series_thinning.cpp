#include "report/export/html/series_thinning.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <optional>
#include <utility>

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

// The points of every metric's line, each handed to add with its metric as SeriesPoints
// describes them. The step that joins two samples is the run's, whatever the metric, so it is
// found once.
template <typename Add>
void ForEachSeriesPoint(const std::vector<Sample>& samples, Add add) {
  const double longestStep = LongestJoinedStep(samples);
  std::array<bool, kMetricCount> broken{};
  std::array<bool, kMetricCount> any{};
  for (size_t i = 0; i < samples.size(); ++i) {
    const Sample& sample = samples[i];
    const bool jumped = i > 0 && sample.elapsedS - samples[i - 1].elapsedS > longestStep;
    for (Metric metric : kMetrics) {
      const auto m = static_cast<size_t>(metric);
      broken[m] = broken[m] || jumped;
      const std::optional<int64_t>& value = sample[metric];
      if (!value) {
        broken[m] = true;
        continue;
      }
      add(metric, ChartPoint{sample.elapsedS, static_cast<double>(*value), broken[m] && any[m]});
      any[m] = true;
      broken[m] = false;
    }
  }
}

}  // namespace

MetricSeries SeriesPoints(const std::vector<Sample>& samples) {
  MetricSeries series;
  for (std::vector<ChartPoint>& points : series) {
    points.reserve(samples.size());
  }
  ForEachSeriesPoint(samples, [&](Metric metric, const ChartPoint& point) {
    series[static_cast<size_t>(metric)].push_back(point);
  });
  return series;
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

LineThinner::LineThinner(double columnWidthS)
    : perSecond(columnWidthS > 0 ? 1 / columnWidthS : 0) {}

void LineThinner::Add(const ChartPoint& point) {
  const long at = std::max(0L, static_cast<long>(std::floor(point.t * perSecond)));
  if (!open) {
    Start(at, point);
  } else if (at != index) {
    // A gap breaks the line only where it leaves a whole column without a point: a shorter one
    // would break it into pieces too short to see. That depends only on which columns hold
    // points, which wider columns keep, so thinning twice still is thinning once.
    const bool breaks = point.breakBefore && at >= index + 2;
    Close();
    columnBreaks = breaks;
    Start(at, point);
  } else {
    if (point.v < least.v) {
      least = point;
      leastAt = added;
    }
    if (point.v > greatest.v) {
      greatest = point;
      greatestAt = added;
    }
  }
  ++added;
}

std::vector<ChartPoint> LineThinner::Finish() {
  Close();
  return std::move(thinned);
}

void LineThinner::Start(long at, const ChartPoint& point) {
  open = true;
  index = at;
  least = greatest = point;
  leastAt = greatestAt = added;
}

void LineThinner::Close() {
  if (!open) {
    return;
  }
  open = false;
  ChartPoint first = leastAt <= greatestAt ? least : greatest;
  ChartPoint second = leastAt <= greatestAt ? greatest : least;
  first.breakBefore = columnBreaks;
  second.breakBefore = false;
  thinned.push_back(first);
  if (leastAt != greatestAt) {
    thinned.push_back(second);
  }
}

std::vector<ChartPoint> ThinPoints(const std::vector<ChartPoint>& points, double columnWidthS) {
  LineThinner thinner(columnWidthS);
  for (const ChartPoint& point : points) {
    thinner.Add(point);
  }
  return thinner.Finish();
}

MetricSeries ThinnedSeries(const std::vector<Sample>& samples, double columnWidthS) {
  std::array<LineThinner, kMetricCount> thinners = {
      LineThinner(columnWidthS), LineThinner(columnWidthS), LineThinner(columnWidthS)};
  ForEachSeriesPoint(samples, [&](Metric metric, const ChartPoint& point) {
    thinners[static_cast<size_t>(metric)].Add(point);
  });
  MetricSeries series;
  for (Metric metric : kMetrics) {
    series[static_cast<size_t>(metric)] = thinners[static_cast<size_t>(metric)].Finish();
  }
  return series;
}
