#include "report/analysis/comparison.h"

#include <algorithm>
#include <cmath>
#include <cstddef>

#include "report/analysis/rank_tests.h"
#include "report/analysis/statistics.h"

namespace {

constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();

ComparedMetric CompareMetric(const MetricSummary& figures, bool withBlocks) {
  ComparedMetric compared;
  compared.present = figures.present;
  compared.verdict = figures.verdict;
  compared.conclusive = figures.present && figures.verdict != Verdict::kInconclusive;
  if (!compared.conclusive) {
    compared.evidence = figures.evidence;
    return compared;
  }
  compared.level = figures.level;
  compared.peak = static_cast<double>(figures.max);
  compared.slopePerHour = figures.slopePerHour;
  compared.slopeLowPerHour = figures.slopeLowPerHour;
  compared.slopeHighPerHour = figures.slopeHighPerHour;
  const WindowBlocks& blocks = figures.blocks;
  const auto Values = [&](const std::array<double, kMaxBlocks>& values) {
    return std::vector<double>(values.begin(),
                               values.begin() + static_cast<std::ptrdiff_t>(blocks.count));
  };
  if (blocks.count > 0) {
    compared.windowS = blocks.x[blocks.count - 1] - blocks.x[0];
  }
  if (withBlocks) {
    compared.blockMedians = Values(blocks.y);
    compared.blockPeaks = Values(blocks.high);
  }
  // Growth that stopped has its slope over the rise; what the run does over its window is the
  // slope to compare.
  if (figures.verdict == Verdict::kGrewThenFlat) {
    const std::vector<double> x = Values(blocks.x);
    const std::vector<double> y = Values(blocks.y);
    const SlopeInterval interval = TheilSenInterval(x, y);
    compared.slopePerHour = TheilSenSlope(x, y) * 3600;
    compared.slopeLowPerHour = interval.low * 3600;
    compared.slopeHighPerHour = interval.high * 3600;
  }
  return compared;
}

std::vector<double> SortedCopy(const std::vector<double>& values) {
  std::vector<double> sorted = values;
  std::sort(sorted.begin(), sorted.end());
  return sorted;
}

// The median of sorted values, as Median gives it; NaN for none.
double MedianOfSorted(const std::vector<double>& sorted) {
  const size_t n = sorted.size();
  if (n == 0) {
    return kNaN;
  }
  if (n % 2 == 1) {
    return sorted[n / 2];
  }
  const double below = sorted[n / 2 - 1];
  return below + (sorted[n / 2] - below) / 2;
}

// A group's low and high: the 95% interval of the median of its sorted values.
void SetMedianInterval(GroupFigures& figures, const std::vector<double>& sorted) {
  const MedianBounds bounds = MedianInterval(sorted);
  figures.low = bounds.low;
  figures.high = bounds.high;
}

// The least change of a figure that counts: the verdict's least growth of a run whose median
// is the baseline's figure, in whole bytes, as the figures are.
double LeastChange(Metric metric, double baseline, const AnalysisOptions& options) {
  return std::ceil(LeastGrowth(metric, std::fabs(baseline), options));
}

// The two-sided p of the difference between two slopes, each known by its 95% interval, from
// the standard error that each interval implies: its half on the side that faces the other
// slope, over 1.96 (Altman and Bland 2003, "Interaction revisited: the difference between two
// estimates", BMJ 326:219). 1 when neither interval has a width.
double SlopesApartP(const GroupFigures& baseline, const GroupFigures& candidate) {
  const bool candidateLower = candidate.center < baseline.center;
  const double baselineHalf =
      candidateLower ? baseline.center - baseline.low : baseline.high - baseline.center;
  const double candidateHalf =
      candidateLower ? candidate.high - candidate.center : candidate.center - candidate.low;
  const double error = std::hypot(baselineHalf, candidateHalf) / kZ95;
  if (!(error > 0)) {
    return baseline.center == candidate.center ? 1.0 : 0.0;
  }
  const double z = std::fabs(candidate.center - baseline.center) / error;
  return BothNormalTails(z);
}

}  // namespace

const char* SideName(Side side) {
  return side == Side::kBaseline ? "the baseline" : "the candidate";
}

ComparedRun CompareFigures(const RunSummary& summary, bool withBlocks) {
  ComparedRun compared;
  compared.index = summary.index;
  for (Metric metric : kMetrics) {
    compared.metrics[static_cast<size_t>(metric)] = CompareMetric(summary[metric], withBlocks);
  }
  return compared;
}

std::optional<Side> Comparison::SideOf(int index) const {
  for (Side side : kSides) {
    if (std::binary_search(runs[side].begin(), runs[side].end(), index)) {
      return side;
    }
  }
  return std::nullopt;
}

bool IsWorse(Answer answer) {
  return answer == Answer::kWorse || answer == Answer::kFaster || answer == Answer::kNewGrowth;
}

bool IsBetter(Answer answer) {
  return answer == Answer::kBetter || answer == Answer::kSlower || answer == Answer::kFixed;
}

ComparisonOutcome Outcome(const Comparison& comparison,
                          const std::array<bool, kMetricCount>& judged) {
  bool tooFew =
      comparison.runs[Side::kBaseline].empty() || comparison.runs[Side::kCandidate].empty();
  for (const ComparisonRow& row : comparison.rows) {
    if (!judged[static_cast<size_t>(row.metric)]) {
      continue;
    }
    if (IsWorse(row.answer)) {
      return ComparisonOutcome::kWorse;
    }
    tooFew |= row.answer == Answer::kTooFew;
  }
  return tooFew ? ComparisonOutcome::kTooFew : ComparisonOutcome::kNotWorse;
}

bool ComparisonBuilder::WantsBlocks(Side side) const {
  return std::any_of(groups[side].metrics.begin(), groups[side].metrics.end(),
                     [](const MetricRuns& kept) { return kept.levels.size() < kRunsWithBlocks; });
}

void ComparisonBuilder::Add(Side side, const ComparedRun& run) {
  Group& group = groups[side];
  ++group.runs;
  for (Metric metric : kMetrics) {
    const ComparedMetric& figures = run.metrics[static_cast<size_t>(metric)];
    MetricRuns& kept = group.metrics[static_cast<size_t>(metric)];
    if (!figures.conclusive) {
      kept.absent += figures.present ? 0 : 1;
      if (figures.present && kept.inconclusive++ == 0) {
        kept.firstEvidence = figures.evidence;
      }
      continue;
    }
    if (kept.levels.size() < kRunsWithBlocks) {
      kept.blockMedians.insert(kept.blockMedians.end(), figures.blockMedians.begin(),
                               figures.blockMedians.end());
      kept.blockPeaks.insert(kept.blockPeaks.end(), figures.blockPeaks.begin(),
                             figures.blockPeaks.end());
    }
    kept.levels.push_back(figures.level);
    kept.peaks.push_back(figures.peak);
    if (std::isfinite(figures.slopePerHour)) {
      // The verdicts are counted over the runs of the trend's test, those with a slope.
      ++kept.verdicts[static_cast<size_t>(figures.verdict)];
      kept.slopes.push_back(figures.slopePerHour);
      kept.lowestSlope = std::min(kept.lowestSlope, figures.slopeLowPerHour);
      kept.highestSlope = std::max(kept.highestSlope, figures.slopeHighPerHour);
      kept.windows.push_back(figures.windowS);
    }
  }
}

const ComparisonBuilder::MetricRuns& ComparisonBuilder::Of(Side side, Metric metric) const {
  return groups[side].metrics[static_cast<size_t>(metric)];
}

std::string ComparisonBuilder::NothingToTell(Metric metric, bool trend) const {
  for (Side side : kSides) {
    const MetricRuns& kept = Of(side, metric);
    if (!(trend ? kept.slopes : kept.levels).empty()) {
      continue;
    }
    const std::string who = SideName(side);
    const int runs = groups[side].runs;
    if (runs == 0) {
      return who + " has no runs";
    }
    if (kept.absent == runs) {
      return "no values in " + who;
    }
    if (kept.inconclusive == 1 && !kept.firstEvidence.empty()) {
      return who + ": " + kept.firstEvidence;
    }
    return who + "'s runs are too short to tell";
  }
  return "";
}

ComparisonRow ComparisonBuilder::LevelOrPeak(Metric metric, Figure figure) const {
  ComparisonRow row;
  row.metric = metric;
  row.figure = figure;
  const bool level = figure == Figure::kLevel;
  for (Side side : kSides) {
    const MetricRuns& kept = Of(side, metric);
    row.groups[side].runs = static_cast<int>((level ? kept.levels : kept.peaks).size());
  }
  row.reason = NothingToTell(metric, false);
  if (!row.reason.empty()) {
    return row;
  }
  GroupFigures& baseline = row.groups[Side::kBaseline];
  GroupFigures& candidate = row.groups[Side::kCandidate];
  // Each group sorted once, for its median, the test, the shift and the intervals.
  BySide<std::vector<double>> sorted;
  for (Side side : kSides) {
    const MetricRuns& kept = Of(side, metric);
    sorted[side] = SortedCopy(level ? kept.levels : kept.peaks);
    row.groups[side].center = MedianOfSorted(sorted[side]);
  }
  row.leastChange = LeastChange(metric, baseline.center, options);
  if (SmallestMannWhitneyP(baseline.runs, candidate.runs) < kComparisonP) {
    row.basis = Basis::kRuns;
  } else {
    // Too few runs for the test: it takes their blocks instead, sorted in their place.
    row.basis = Basis::kBlocks;
    for (Side side : kSides) {
      const MetricRuns& kept = Of(side, metric);
      sorted[side] = SortedCopy(level ? kept.blockMedians : kept.blockPeaks);
    }
    if (SmallestMannWhitneyP(static_cast<int>(sorted[Side::kBaseline].size()),
                             static_cast<int>(sorted[Side::kCandidate].size())) >= kComparisonP) {
      row.reason = "too few samples to tell";
      row.basis = Basis::kNone;
      return row;
    }
  }
  // Of the blocks, only the level has an interval: that of the block medians' median.
  if (row.basis == Basis::kRuns || level) {
    for (Side side : kSides) {
      SetMedianInterval(row.groups[side], sorted[side]);
    }
  }
  const MannWhitney test = MannWhitneyU(sorted[Side::kBaseline], sorted[Side::kCandidate]);
  const Shift shift = HodgesLehmannShift(sorted[Side::kBaseline], sorted[Side::kCandidate]);
  row.p = test.p;
  row.change = candidate.center - baseline.center;
  row.relative = baseline.center != 0 ? row.change / baseline.center : kNaN;
  row.shift = shift.estimate;
  row.shiftLow = shift.low;
  row.shiftHigh = shift.high;
  const auto Counts = [&](double change) {
    return std::fabs(change) >= row.leastChange && change != 0;
  };
  if (test.p < kComparisonP && Counts(row.change) && Counts(row.shift) &&
      (row.change > 0) == (row.shift > 0)) {
    row.answer = row.change > 0 ? Answer::kWorse : Answer::kBetter;
  } else {
    row.answer = Answer::kSame;
  }
  return row;
}

ComparisonRow ComparisonBuilder::Trend(Metric metric) const {
  ComparisonRow row;
  row.metric = metric;
  row.figure = Figure::kTrend;
  for (Side side : kSides) {
    const MetricRuns& kept = Of(side, metric);
    row.groups[side].runs = static_cast<int>(kept.slopes.size());
    row.groups[side].verdicts = kept.verdicts;
  }
  row.reason = NothingToTell(metric, true);
  if (!row.reason.empty()) {
    return row;
  }
  GroupFigures& baseline = row.groups[Side::kBaseline];
  GroupFigures& candidate = row.groups[Side::kCandidate];
  BySide<std::vector<double>> slopes;
  for (Side side : kSides) {
    slopes[side] = SortedCopy(Of(side, metric).slopes);
    row.groups[side].center = MedianOfSorted(slopes[side]);
  }
  row.change = candidate.center - baseline.center;

  if (SmallestMannWhitneyP(baseline.runs, candidate.runs) < kComparisonP) {
    row.basis = Basis::kRuns;
    row.p = MannWhitneyU(slopes[Side::kBaseline], slopes[Side::kCandidate]).p;
    for (Side side : kSides) {
      SetMedianInterval(row.groups[side], slopes[side]);
    }
  } else {
    row.basis = Basis::kIntervals;
    for (Side side : kSides) {
      row.groups[side].low = Of(side, metric).lowestSlope;
      row.groups[side].high = Of(side, metric).highestSlope;
    }
    row.p = SlopesApartP(baseline, candidate);
  }
  row.relative = baseline.center != 0 ? row.change / baseline.center : kNaN;
  // A difference of slopes counts when it adds up to the least growth over the time that the
  // baseline's runs are judged, as a slope counts for the verdict.
  const MetricRuns& base = Of(Side::kBaseline, metric);
  const double windowH = Median(base.windows) / 3600;
  row.leastChange = windowH > 0 ? LeastChange(metric, Median(base.levels), options) / windowH
                                : std::numeric_limits<double>::infinity();
  const bool apart =
      row.p < kComparisonP && row.change != 0 && std::fabs(row.change) >= row.leastChange;

  const auto Grows = [](const GroupFigures& side) {
    return 2 * side.verdicts[static_cast<size_t>(Verdict::kGrows)] > side.runs;
  };
  const bool baselineGrows = Grows(baseline);
  const bool candidateGrows = Grows(candidate);
  if (apart && row.change > 0) {
    row.answer = candidateGrows && !baselineGrows ? Answer::kNewGrowth : Answer::kFaster;
  } else if (apart) {
    row.answer = baselineGrows && !candidateGrows ? Answer::kFixed : Answer::kSlower;
  } else {
    row.answer = baselineGrows && candidateGrows ? Answer::kStillGrows : Answer::kSame;
  }
  return row;
}

ComparisonRow ComparisonBuilder::Row(size_t row) const {
  const Metric metric = kMetrics[row / kFigures.size()];
  const Figure figure = kFigures[row % kFigures.size()];
  return figure == Figure::kTrend ? Trend(metric) : LevelOrPeak(metric, figure);
}

std::vector<ComparisonRow> ComparisonBuilder::Rows() const {
  std::vector<ComparisonRow> rows;
  for (size_t row = 0; row < kRowCount; ++row) {
    rows.push_back(Row(row));
  }
  return rows;
}

const char* AnswerName(Answer answer) {
  switch (answer) {
    case Answer::kSame:
      return "same";
    case Answer::kBetter:
      return "better";
    case Answer::kWorse:
      return "worse";
    case Answer::kFixed:
      return "fixed";
    case Answer::kStillGrows:
      return "still grows";
    case Answer::kNewGrowth:
      return "new growth";
    case Answer::kFaster:
      return "faster";
    case Answer::kSlower:
      return "slower";
    case Answer::kTooFew:
      return "too few to tell";
  }
  return "too few to tell";
}

const char* FigureName(Figure figure) {
  switch (figure) {
    case Figure::kLevel:
      return "level";
    case Figure::kPeak:
      return "peak";
    case Figure::kTrend:
      return "trend";
  }
  return "level";
}
