#include "report/export/phrases.h"

#include <cmath>

#include "report/units.h"

std::string DisplayLabel(const RunSummary& summary) {
  if (!summary.label.empty()) {
    return summary.label;
  }
  return "run " + std::to_string(summary.index) + " at " + summary.start;
}

std::string TrendText(Metric metric, const MetricSummary& figures) {
  if (!figures.present || std::isnan(figures.slopePerHour)) {
    return "-";
  }
  return FormatRate(metric, figures.slopePerHour);
}

std::string SamplesText(const RunSummary& summary) {
  std::string text = std::to_string(summary.samples);
  if (summary.emptySamples > 0) {
    text += " (" + std::to_string(summary.emptySamples) + " empty)";
  }
  return text;
}

int VerdictTally::Runs() const {
  int runs = 0;
  for (int count : counts) {
    runs += count;
  }
  return runs;
}

std::string VerdictTally::Text(int totalRuns) const {
  int runs = Runs();
  std::string text = std::to_string(runs) + (runs == 1 ? " run" : " runs");
  if (runs < totalRuns) {
    text += " of " + std::to_string(totalRuns);
  }
  const char* separator = ": ";
  for (Verdict verdict :
       {Verdict::kGrows, Verdict::kInconclusive, Verdict::kGrewThenFlat, Verdict::kFlat}) {
    if (int count = counts[static_cast<size_t>(verdict)]; count > 0) {
      text += separator + std::to_string(count) + " " + VerdictName(verdict);
      separator = ", ";
    }
  }
  return text;
}
