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

const char* SideName(Side side) {
  return side == Side::kBaseline ? "the baseline" : "the candidate";
}

}  // namespace

ComparedRun CompareFigures(const RunSummary& summary, bool withBlocks) {
  ComparedRun compared;
  compared.index = summary.index;
  for (Metric metric : kMetrics) {
    compared.metrics[static_cast<size_t>(metric)] = CompareMetric(summary[metric], withBlocks);
  }
  return compared;
}

std::optional<Side> Comparison::SideOf(int index) const {
  if (std::binary_search(baselineRuns.begin(), baselineRuns.end(), index)) {
    return Side::kBaseline;
  }
  if (std::binary_search(candidateRuns.begin(), candidateRuns.end(), index)) {
    return Side::kCandidate;
  }
  return std::nullopt;
}

bool IsWorse(Answer answer) {
  return answer == Answer::kWorse || answer == Answer::kStillGrows || answer == Answer::kNewGrowth;
}

ComparisonOutcome Outcome(const Comparison& comparison,
                          const std::array<bool, kMetricCount>& judged) {
  bool tooFew = comparison.baselineRuns.empty() || comparison.candidateRuns.empty();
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
  return groups[static_cast<size_t>(side)].runs < kRunsWithBlocks;
}

void ComparisonBuilder::Add(Side side, const ComparedRun& run) {
  Group& group = groups[static_cast<size_t>(side)];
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
    kept.levels.push_back(figures.level);
    kept.peaks.push_back(figures.peak);
    ++kept.verdicts[static_cast<size_t>(figures.verdict)];
    kept.blockMedians.insert(kept.blockMedians.end(), figures.blockMedians.begin(),
                             figures.blockMedians.end());
    kept.blockPeaks.insert(kept.blockPeaks.end(), figures.blockPeaks.begin(),
                           figures.blockPeaks.end());
    if (std::isfinite(figures.slopePerHour)) {
      kept.slopes.push_back(figures.slopePerHour);
      kept.lowestSlope = std::min(kept.lowestSlope, figures.slopeLowPerHour);
      kept.highestSlope = std::max(kept.highestSlope, figures.slopeHighPerHour);
      if (figures.verdict == Verdict::kGrows) {
        kept.lowestGrowingSlope = std::min(kept.lowestGrowingSlope, figures.slopeLowPerHour);
      }
    }
  }
}

const ComparisonBuilder::MetricRuns& ComparisonBuilder::Of(Side side, Metric metric) const {
  return groups[static_cast<size_t>(side)].metrics[static_cast<size_t>(metric)];
}

namespace {

// Why a group's runs cannot tell anything of a metric, or empty when they can.
std::string NothingToTell(Side side, int runs, int counted, int absent, int inconclusive,
                          const std::string& evidence) {
  if (counted > 0) {
    return "";
  }
  const std::string who = SideName(side);
  if (runs == 0) {
    return who + " has no runs";
  }
  if (absent == runs) {
    return "no values in " + who;
  }
  if (inconclusive == 1 && !evidence.empty()) {
    return who + ": " + evidence;
  }
  return who + "'s runs are too short to tell";
}

}  // namespace

ComparisonRow ComparisonBuilder::LevelOrPeak(Metric metric, Figure figure) const {
  ComparisonRow row;
  row.metric = metric;
  row.figure = figure;
  const bool level = figure == Figure::kLevel;
  const MetricRuns& baseline = Of(Side::kBaseline, metric);
  const MetricRuns& candidate = Of(Side::kCandidate, metric);
  const std::vector<double>& b = level ? baseline.levels : baseline.peaks;
  const std::vector<double>& c = level ? candidate.levels : candidate.peaks;
  row.baseline.runs = static_cast<int>(b.size());
  row.candidate.runs = static_cast<int>(c.size());
  for (Side side : {Side::kBaseline, Side::kCandidate}) {
    const MetricRuns& kept = Of(side, metric);
    row.reason = NothingToTell(side, groups[static_cast<size_t>(side)].runs,
                               static_cast<int>(kept.levels.size()), kept.absent, kept.inconclusive,
                               kept.firstEvidence);
    if (!row.reason.empty()) {
      return row;
    }
  }
  // Each group sorted once, for its median, the test, the shift and the intervals.
  std::vector<double> sortedB = SortedCopy(b);
  std::vector<double> sortedC = SortedCopy(c);
  row.baseline.center = MedianOfSorted(sortedB);
  row.candidate.center = MedianOfSorted(sortedC);
  row.leastChange = LeastChange(metric, row.baseline.center, options);
  if (SmallestMannWhitneyP(row.baseline.runs, row.candidate.runs) < kComparisonP) {
    row.basis = Basis::kRuns;
  } else {
    // Too few runs for the test: it takes their blocks instead, sorted in their place.
    row.basis = Basis::kBlocks;
    sortedB = SortedCopy(level ? baseline.blockMedians : baseline.blockPeaks);
    sortedC = SortedCopy(level ? candidate.blockMedians : candidate.blockPeaks);
    if (SmallestMannWhitneyP(static_cast<int>(sortedB.size()), static_cast<int>(sortedC.size())) >=
        kComparisonP) {
      row.reason = "too few samples to tell";
      row.basis = Basis::kNone;
      return row;
    }
  }
  // Of the blocks, only the level has an interval: that of the block medians' median.
  if (row.basis == Basis::kRuns || level) {
    SetMedianInterval(row.baseline, sortedB);
    SetMedianInterval(row.candidate, sortedC);
  }
  const MannWhitney test = MannWhitneyU(sortedB, sortedC);
  const Shift shift = HodgesLehmannShift(sortedB, sortedC);
  row.p = test.p;
  row.change = row.candidate.center - row.baseline.center;
  row.relative = row.baseline.center != 0 ? row.change / row.baseline.center : kNaN;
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
  const MetricRuns& baseline = Of(Side::kBaseline, metric);
  const MetricRuns& candidate = Of(Side::kCandidate, metric);
  row.baseline.runs = static_cast<int>(baseline.slopes.size());
  row.candidate.runs = static_cast<int>(candidate.slopes.size());
  row.baseline.verdicts = baseline.verdicts;
  row.candidate.verdicts = candidate.verdicts;
  for (Side side : {Side::kBaseline, Side::kCandidate}) {
    const MetricRuns& kept = Of(side, metric);
    row.reason = NothingToTell(side, groups[static_cast<size_t>(side)].runs,
                               static_cast<int>(kept.slopes.size()), kept.absent, kept.inconclusive,
                               kept.firstEvidence);
    if (!row.reason.empty()) {
      return row;
    }
  }
  const std::vector<double> slopesB = SortedCopy(baseline.slopes);
  const std::vector<double> slopesC = SortedCopy(candidate.slopes);
  row.baseline.center = MedianOfSorted(slopesB);
  row.candidate.center = MedianOfSorted(slopesC);
  row.change = row.candidate.center - row.baseline.center;

  bool clearlyLower = false;
  if (SmallestMannWhitneyP(row.baseline.runs, row.candidate.runs) < kComparisonP) {
    row.basis = Basis::kRuns;
    const MannWhitney test = MannWhitneyU(slopesB, slopesC);
    row.p = test.p;
    clearlyLower = test.p < kComparisonP && row.change < 0;
    SetMedianInterval(row.baseline, slopesB);
    SetMedianInterval(row.candidate, slopesC);
  } else {
    row.basis = Basis::kIntervals;
    row.baseline.low = baseline.lowestSlope;
    row.baseline.high = baseline.highestSlope;
    row.candidate.low = candidate.lowestSlope;
    row.candidate.high = candidate.highestSlope;
    row.p = SlopesApartP(row.baseline, row.candidate);
    clearlyLower = row.p < kComparisonP && row.change < 0;
  }
  row.relative = row.baseline.center != 0 ? row.change / row.baseline.center : kNaN;

  const auto Grows = [](const GroupFigures& side) {
    return 2 * side.verdicts[static_cast<size_t>(Verdict::kGrows)] > side.runs;
  };
  const auto Split = [](const GroupFigures& side) {
    return 2 * side.verdicts[static_cast<size_t>(Verdict::kGrows)] == side.runs;
  };
  for (Side side : {Side::kBaseline, Side::kCandidate}) {
    if (Split(side == Side::kBaseline ? row.baseline : row.candidate)) {
      row.reason = std::string("half of ") + SideName(side) + "'s runs grow";
      return row;
    }
  }
  const bool baselineGrows = Grows(row.baseline);
  const bool candidateGrows = Grows(row.candidate);
  if (baselineGrows && candidateGrows) {
    row.answer = Answer::kStillGrows;
  } else if (candidateGrows) {
    row.answer = Answer::kNewGrowth;
  } else if (!baselineGrows) {
    row.answer = Answer::kSame;
  } else if (clearlyLower) {
    row.answer = Answer::kFixed;
  } else {
    row.reason = "the candidate's slope is not clearly below the baseline's";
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
