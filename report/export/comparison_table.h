#pragma once

#include <array>
#include <ostream>

#include "report/analysis/comparison.h"

// The comparison of --compare as the terminal's table shows it, below the runs: a line that
// names the groups, one aligned row per metric and figure (the baseline's and the candidate's
// median with its interval and their numbers of runs, the change, p and the answer), and the
// line that sums it up over the metrics judged. With unicode false it is plain ASCII ("+-" for
// "±").
void WriteComparisonTable(std::ostream& out, const Comparison& comparison,
                          const std::array<bool, kMetricCount>& judged, bool unicode);
