#include "report/export/html/chart_axis.h"

#include <cmath>

#include "report/export/html/nice_ticks.h"
#include "report/units.h"

namespace {

constexpr int kValueIntervals = 5;
constexpr int kTimeIntervals = 8;

// The digits after the point that a tick step of 1, 2 or 5 times a power of ten needs.
int StepDecimals(double step) {
  int decimals = 0;
  for (double scaled = step; scaled < 1 - 1e-9 && decimals < 9; scaled *= 10) {
    ++decimals;
  }
  return decimals;
}

// The ticks for [lo, hi], one step higher where hi would lie on the top edge, where a line is
// hard to see.
Ticks WithHeadroom(double lo, double hi, double minStep) {
  Ticks ticks = NiceTicks(lo, hi, kValueIntervals, minStep);
  if (ticks.values.back() <= hi) {
    ticks.values.push_back(ticks.values.back() + ticks.step);
  }
  return ticks;
}

Axis FromTicks(const Ticks& ticks, double scale, const std::string& unit) {
  Axis axis;
  axis.unit = unit;
  axis.lo = ticks.values.front() * scale;
  axis.hi = ticks.values.back() * scale;
  int decimals = StepDecimals(ticks.step);
  for (double value : ticks.values) {
    std::string label = FormatFixed(value, decimals);
    if (!unit.empty()) {
      label += ' ';
      label += unit;
    }
    axis.ticks.push_back({value * scale, label});
  }
  return axis;
}

std::string TwoDigits(long long value) {
  return std::string(1, static_cast<char>('0' + value / 10)) + static_cast<char>('0' + value % 10);
}

}  // namespace

Axis MemoryAxis(double minBytes, double maxBytes) {
  double lo = std::fmin(minBytes, 0.8 * maxBytes);
  if (lo < maxBytes - lo) {
    lo = 0;
  }
  // Up to GiB: a process's memory is never more than some thousands of it.
  constexpr size_t kLargestUnit = 3;
  size_t unit = 0;
  double scale = 1;
  while (unit < kLargestUnit && maxBytes >= 1000 * scale) {
    scale *= 1024;
    ++unit;
  }
  return FromTicks(WithHeadroom(lo / scale, maxBytes / scale, unit == 0 ? 1 : 0), scale,
                   kByteUnits[unit]);
}

Axis CountAxis(double maxCount) { return FromTicks(WithHeadroom(0, maxCount, 1), 1, ""); }

Axis TimeAxis(double spanS) {
  if (!(spanS > 0)) {
    spanS = 1;
  }
  Ticks ticks = TimeTicks(spanS, kTimeIntervals);
  Axis axis;
  axis.hi = spanS;
  axis.unit = spanS < 60 ? "s" : spanS < 3600 ? "m:ss" : "h:mm:ss";
  int decimals = StepDecimals(ticks.step);
  for (double value : ticks.values) {
    std::string label;
    if (spanS < 60) {
      label = FormatFixed(value, decimals) + " s";
    } else {
      long long whole = std::llround(value);
      label = spanS < 3600 ? std::to_string(whole / 60)
                           : std::to_string(whole / 3600) + ':' + TwoDigits(whole / 60 % 60);
      label += ':' + TwoDigits(whole % 60);
    }
    axis.ticks.push_back({value, label});
  }
  return axis;
}
