#pragma once

#include <cstddef>
#include <string>

#include "report/run.h"

// The sparkline of a run's VMEM that the table and the Markdown share.

// Blocks drawn at most: one per stretch of the run's span.
constexpr size_t kSparklineWidth = 20;

// VMEM over the run's span as UTF-8 block characters (U+2581 to U+2588), whatever the locale:
// one block per stretch of time (kSparklineWidth of them, or one per sample when there are
// fewer), each drawn at the highest value of its stretch, from the run's least value at the
// bottom. Full height is at least the least growth that the verdict counts by default, so that
// a flat run's noise stays along the bottom. A stretch without a value is gap; a run without
// any VMEM gives "". Any int64 values, negative ones and the extremes included, are drawn
// without overflow.
std::string Sparkline(const Run& run, const std::string& gap = " ");
