#include "report/export/html/nice_ticks.h"

#include <cmath>

namespace {

// Ratios closer than this count as equal, so that 0.30000000000000004 is a multiple of 0.1.
constexpr double kSlack = 1e-9;

// The least of 1, 2 and 5 times a power of ten that is at least raw (> 0). The power is found
// by multiplying, not by log10, so that every platform finds the same one.
double NiceStep(double raw) {
  double power = 1;
  while (power > raw) {
    power /= 10;
  }
  while (power * 10 <= raw) {
    power *= 10;
  }
  for (double factor : {1.0, 2.0, 5.0}) {
    if (factor * power >= raw * (1 - kSlack)) {
      return factor * power;
    }
  }
  return 10 * power;
}

Ticks Multiples(double step, double from, double to) {
  Ticks ticks;
  ticks.step = step;
  double first = std::floor(from / step + kSlack);
  double last = std::ceil(to / step - kSlack);
  for (double k = first; k <= last; ++k) {
    ticks.values.push_back(k * step);
  }
  return ticks;
}

}  // namespace

Ticks NiceTicks(double lo, double hi, int intervals, double minStep) {
  if (!(hi > lo)) {
    hi = lo + (minStep > 0 ? minStep : lo != 0 ? std::fabs(lo) : 1);
  }
  double step = NiceStep((hi - lo) / (intervals > 0 ? intervals : 1));
  if (step < minStep) {
    step = minStep;
  }
  return Multiples(step, lo, hi);
}

Ticks TimeTicks(double spanS, int intervals) {
  if (!(spanS > 0)) {
    spanS = 1;
  }
  double raw = spanS / (intervals > 0 ? intervals : 1);
  constexpr double kDay = 86400;
  static constexpr double kSteps[] = {1,   2,   5,    10,   15,   20,   30,    60,    120,   300,
                                      600, 900, 1200, 1800, 3600, 7200, 10800, 21600, 43200, kDay};
  double step = raw < 1 ? NiceStep(raw) : kDay * NiceStep(raw / kDay);
  for (double candidate : kSteps) {
    if (raw >= 1 && candidate >= raw * (1 - kSlack)) {
      step = candidate;
      break;
    }
  }
  Ticks ticks = Multiples(step, 0, spanS);
  while (ticks.values.size() > 1 && ticks.values.back() > spanS * (1 + kSlack)) {
    ticks.values.pop_back();
  }
  return ticks;
}
