#pragma once

#include <array>
#include <cstddef>
#include <ostream>

#include "report/analysis/comparison.h"

// The comparison of --compare as the terminal's table shows it, below the runs: a line that
// names the groups, one aligned row per metric and figure (the baseline's and the candidate's
// median with its interval and their numbers of runs, the change, p and the answer), and the
// line that sums it up over the metrics judged. With unicode false it is plain ASCII ("+-" for
// "±"). With a width (in terminal columns; 0 for none, and never less than kNarrowestWidth), a
// row too long for it leaves out the intervals, then p, and then takes two lines, which fit from
// about 55 columns on; below that, its figures go on over as many lines as they need. The other
// lines are broken between words, and no line is longer than the width.
void WriteComparisonTable(std::ostream& out, const Comparison& comparison,
                          const std::array<bool, kMetricCount>& judged, bool unicode,
                          size_t width = 0);
