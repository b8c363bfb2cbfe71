#pragma once

#include <string>
#include <vector>

// The axes of the charts: their range, their ticks, and the text at each tick. Labels are
// written the same whatever the locale.

struct AxisTick {
  double value = 0;  // in the axis's own quantity: bytes, a count, seconds
  std::string label;
};

struct Axis {
  double lo = 0;  // the range drawn, from the bottom (or left) edge to the top (or right) one
  double hi = 1;
  std::vector<AxisTick> ticks;
  std::string unit;  // "B", "KiB", "MiB", "GiB"; "" for counts; "s", "m:ss" or "h:mm:ss"
};

// A memory axis for values from minBytes to maxBytes, in the one unit of B, KiB, MiB and GiB
// (1024-based) that keeps the top value below 1000 of it, with labels such as "120 MiB" and
// "1.5 GiB". It starts at zero unless the values stay so close together that zero would leave
// most of the chart empty; then it starts at most a fifth below the top. The top value is always
// below the axis's top, never on its edge.
Axis MemoryAxis(double minBytes, double maxBytes);

// A count axis from zero to above maxCount, on whole numbers only.
Axis CountAxis(double maxCount);

// An elapsed-time axis from 0 to spanS seconds (1 when spanS is 0), labelled "30 s" (or
// "0.5 s") below a minute, "4:10" below an hour, "1:02:00" from an hour on.
Axis TimeAxis(double spanS);
