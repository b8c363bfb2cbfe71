#pragma once

#include <vector>

// Where an axis puts its ticks: at round values that a reader can add up in their head.

struct Ticks {
  double step = 0;             // between two ticks
  std::vector<double> values;  // ascending, multiples of step
};

// Ticks on steps of 1, 2 or 5 times a power of ten, no finer than minStep (1 for counts), that
// cover [lo, hi] with about `intervals` steps: the first tick is at or below lo, the last at or
// above hi. An empty range (hi <= lo) is widened upwards by one step: minStep, |lo|, or 1.
Ticks NiceTicks(double lo, double hi, int intervals, double minStep = 0);

// Ticks for elapsed seconds from 0 up to spanS (the last tick at or below it), about
// `intervals` steps apart: 1-2-5 steps below a second; then 1, 2, 5, 10, 15, 20 and 30 seconds,
// the same in minutes, 1, 2, 3, 6 and 12 hours, then whole days. A span of 0 counts as one
// second.
Ticks TimeTicks(double spanS, int intervals);
