#include "report/export/phrases.h"

#include <algorithm>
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

std::string GroupText(const GroupChoice& choice) {
  if (!choice.file.empty()) {
    return choice.file;
  }
  std::string text;
  if (!choice.runs.empty()) {
    text = "runs " + choice.runs;
  }
  if (!choice.label.empty()) {
    text += (text.empty() ? "label \"" : " with label \"") + choice.label + "\"";
  }
  return text;
}

std::string RunCount(size_t runs) { return std::to_string(runs) + (runs == 1 ? " run" : " runs"); }

namespace {

// The verdict that all the runs share, "flat"; else how many grow, "2 of 3 grow".
std::string TrendWord(const GroupFigures& group) {
  for (Verdict verdict : {Verdict::kGrows, Verdict::kGrewThenFlat, Verdict::kFlat}) {
    if (group.verdicts[static_cast<size_t>(verdict)] == group.runs) {
      return VerdictName(verdict);
    }
  }
  const int growing = group.verdicts[static_cast<size_t>(Verdict::kGrows)];
  return std::to_string(growing) + " of " + std::to_string(group.runs) +
         (growing == 1 ? " grows" : " grow");
}

// "+183 MiB/h, against +4.11 GiB/h": the candidate's slope and the baseline's.
std::string SlopesText(const ComparisonRow& row) {
  return FormatRate(row.metric, row.groups[Side::kCandidate].center) + ", against " +
         FormatRate(row.metric, row.groups[Side::kBaseline].center);
}

// "level +12.3% (+41.2 MiB)", "slope -96% (+183 MiB/h, against +4.11 GiB/h)", "fixed: slope
// -100% (0 B/h, against +7.03 GiB/h)", "new growth: slope +183 MiB/h, against 0 B/h".
std::string Finding(const ComparisonRow& row) {
  if (row.figure != Figure::kTrend) {
    return std::string(FigureName(row.figure)) + " " + ChangeText(row);
  }
  const std::string answer = row.answer == Answer::kFixed || row.answer == Answer::kNewGrowth
                                 ? std::string(AnswerName(row.answer)) + ": "
                                 : "";
  // A change relative to a slope that does not rise says nothing.
  if (std::isfinite(row.relative) && row.groups[Side::kBaseline].center > 0) {
    return answer + "slope " + FormatPercent(row.relative, true) + " (" + SlopesText(row) + ")";
  }
  return answer + "slope " + SlopesText(row);
}

}  // namespace

std::string GroupFigureText(const ComparisonRow& row, Side side) {
  const GroupFigures& group = row.groups[side];
  if (group.runs == 0 || !std::isfinite(group.center)) {
    return "-";
  }
  if (row.figure == Figure::kTrend) {
    return TrendWord(group) + " " + FormatRate(row.metric, group.center);
  }
  std::string text = FormatValue(row.metric, group.center);
  if (std::isfinite(group.low) && std::isfinite(group.high) && group.center != 0) {
    const double half = std::max(group.high - group.center, group.center - group.low);
    text += " \u00B1" + FormatPercent(half / std::fabs(group.center), false);
  }
  return text;
}

std::string ChangeText(const ComparisonRow& row) {
  if (!std::isfinite(row.change) || !std::isfinite(row.p)) {
    return "";
  }
  if (row.p >= kComparisonP) {
    return "~";
  }
  if (row.figure == Figure::kTrend) {
    return FormatRate(row.metric, row.change);
  }
  const std::string bytes = FormatChange(row.metric, row.change);
  if (!std::isfinite(row.relative)) {
    return bytes;
  }
  return FormatPercent(row.relative, true) + " (" + bytes + ")";
}

const char* BasisName(Basis basis) {
  switch (basis) {
    case Basis::kNone:
      break;
    case Basis::kRuns:
      return "runs";
    case Basis::kBlocks:
      return "blocks";
    case Basis::kIntervals:
      return "intervals";
  }
  return "";
}

std::string AnswerText(const ComparisonRow& row, bool withReason) {
  std::string text = AnswerName(row.answer);
  if (withReason && row.answer == Answer::kTooFew && !row.reason.empty()) {
    text += " (" + row.reason + ")";
  }
  return text;
}

std::string ComparisonSummaryText(const Comparison& comparison,
                                  const std::array<bool, kMetricCount>& judged) {
  const ComparisonOutcome outcome = Outcome(comparison, judged);
  // What the judged metrics show, each metric's trend first: "VMEM slope -96% (+183 MiB/h,
  // against +4.11 GiB/h), level -55.0% (-41.2 MiB)".
  const auto Findings = [&](const auto& shown, const auto& item) {
    std::string findings;
    for (Metric metric : kMetrics) {
      if (!judged[static_cast<size_t>(metric)]) {
        continue;
      }
      std::string items;
      for (Figure figure : {Figure::kTrend, Figure::kLevel, Figure::kPeak}) {
        for (const ComparisonRow& row : comparison.rows) {
          if (row.metric == metric && row.figure == figure && shown(row)) {
            items += (items.empty() ? "" : ", ") + item(row);
          }
        }
      }
      if (!items.empty()) {
        findings +=
            (findings.empty() ? "" : "; ") + std::string(NamesOf(metric).heading) + " " + items;
      }
    }
    return findings;
  };
  switch (outcome) {
    case ComparisonOutcome::kWorse:
      return "the candidate is worse: " +
             Findings([](const ComparisonRow& row) { return IsWorse(row.answer); }, Finding);
    case ComparisonOutcome::kTooFew:
      for (Side side : kSides) {
        if (comparison.runs[side].empty()) {
          return std::string("too few to tell: ") + SideName(side) + " has no runs";
        }
      }
      return "too few to tell: " +
             Findings([](const ComparisonRow& row) { return row.answer == Answer::kTooFew; },
                      [](const ComparisonRow& row) {
                        return std::string(FigureName(row.figure)) +
                               (row.reason.empty() ? "" : " (" + row.reason + ")");
                      });
    case ComparisonOutcome::kNotWorse:
      break;
  }
  const std::string better =
      Findings([](const ComparisonRow& row) { return IsBetter(row.answer); }, Finding);
  const std::string still = Findings(
      [](const ComparisonRow& row) { return row.answer == Answer::kStillGrows; }, SlopesText);
  const std::string stillText =
      still.empty() ? "" : "it still grows, as the baseline does, at the same rate: " + still;
  if (!better.empty()) {
    return "the candidate is better: " + better + (still.empty() ? "" : "; " + stillText);
  }
  return "the candidate is the same as the baseline: " +
         (still.empty() ? std::string("no change that counts") : stillText);
}
