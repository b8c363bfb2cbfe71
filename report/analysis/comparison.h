#pragma once

#include <array>
#include <limits>
#include <optional>
#include <string>
#include <vector>

#include "report/analysis/run_selection.h"
#include "report/analysis/summary.h"
#include "report/run.h"

// Whether a candidate group of runs is better or worse than a baseline group (--compare): per
// metric, its level, its peak and its trend. It takes each run's figures from its summary and
// keeps a few numbers of each run, never the samples, so that its memory grows with the runs
// compared by a few dozen bytes each.
//
// How it decides, for each metric and figure:
// - level (the median of a run's values after the warm-up) and peak (its greatest value): the
//   Mann–Whitney U test (rank_tests.h) between the groups' runs when there are enough of them for
//   the test to reach p < 0.05 (4 and 4, 3 and 5, 2 and 8, 1 and 40); otherwise, as with one run
//   a side, between the block medians (for the peak: the block maxima) after the warm-up of the
//   runs, cut as the verdict cuts them, which tells whether these runs differ, not whether the
//   program differs from run to run. A change counts when p < 0.05, and both the change of the
//   medians and the Hodges–Lehmann shift between the values tested (which one extreme value
//   cannot move) are at least the least change that counts, the same way: for memory that of
//   --min-growth (by default the larger of 1 MiB and 5% of the baseline's figure), for
//   threads 2;
// - trend: from the runs' slopes (the verdict's, since the onset; for growth that stopped, grew
//   then flat, the slope over the whole window after the warm-up, which says what the run does,
//   where the verdict's is that of the rise), never from their verdicts' labels alone, which flip
//   at their threshold between two recordings of one build. The slopes are apart when the test
//   is sure of it (p < 0.05): the same test between the runs' slopes where there are enough
//   runs, otherwise from the slopes' 95% intervals (Sen's), as a difference of two estimates
//   against the standard error that their intervals imply; and when the difference over the
//   baseline's window (the median of its runs') comes to the least change that counts. Apart
//   and higher is faster, or new growth where besides the candidate grows and the baseline does
//   not (a group grows when more than half of its runs grow); apart and lower is slower, or
//   fixed where the baseline grows and the candidate does not. Otherwise it is the same, "still
//   grows" where both groups grow: a leak left as it was, which is not worse.
// A run counts for a metric when the verdict could judge it (not inconclusive). Where a group
// has no such run, the answer is "too few to tell".

// The level of the tests.
constexpr double kComparisonP = 0.05;
// The runs of a group whose blocks are kept, of those that count for a metric: enough that the
// test between runs decides for any group of more such runs, whatever the other group holds.
// Runs that do not count (too short to judge) keep none, so that they never take the place of
// the runs that will be compared.
constexpr int kRunsWithBlocks = 40;

// "the baseline", "the candidate": a group as the phrases name it.
const char* SideName(Side side);

// What a comparison takes of one metric of one run.
struct ComparedMetric {
  bool present = false;     // the run has values of the metric
  bool conclusive = false;  // its verdict is not inconclusive
  std::string evidence;     // the verdict's phrase, for an inconclusive run
  Verdict verdict = Verdict::kInconclusive;
  double level = std::numeric_limits<double>::quiet_NaN();  // median after the warm-up
  double peak = std::numeric_limits<double>::quiet_NaN();   // the greatest value
  double slopePerHour = std::numeric_limits<double>::quiet_NaN();
  double slopeLowPerHour = std::numeric_limits<double>::quiet_NaN();
  double slopeHighPerHour = std::numeric_limits<double>::quiet_NaN();
  // The time that the window's blocks span, in seconds: what a slope adds up over.
  double windowS = std::numeric_limits<double>::quiet_NaN();
  std::vector<double> blockMedians;  // after the warm-up; empty unless asked for
  std::vector<double> blockPeaks;    // the greatest value of each of those blocks
};

struct ComparedRun {
  int index = 0;
  std::array<ComparedMetric, kMetricCount> metrics;
};

// The figures of a run that a comparison needs, from its summary; with withBlocks its blocks
// too.
ComparedRun CompareFigures(const RunSummary& summary, bool withBlocks);

enum class Figure { kLevel, kPeak, kTrend };
constexpr std::array<Figure, 3> kFigures = {Figure::kLevel, Figure::kPeak, Figure::kTrend};

// Level and peak: same, better or worse. Trend: same, still grows (the same, where both grow),
// faster, slower, fixed or new growth.
enum class Answer {
  kSame,
  kBetter,
  kWorse,
  kFixed,
  kStillGrows,
  kNewGrowth,
  kFaster,
  kSlower,
  kTooFew
};

// What a test compared: the runs' figures, the runs' blocks, or (for trends with few runs)
// their slopes' intervals.
enum class Basis { kNone, kRuns, kBlocks, kIntervals };

// One group's side of a row.
struct GroupFigures {
  int runs = 0;  // the runs that count for the metric (n)
  // Level and peak: the median of the runs' figures; trend: of their slopes, per hour.
  double center = std::numeric_limits<double>::quiet_NaN();
  // Its 95% interval: of the median of the runs' figures, from six runs on, or of the block
  // medians' median; for trends with few runs, from the least to the greatest end of the runs'
  // slope intervals (one run's own interval). NaN where there is none.
  double low = std::numeric_limits<double>::quiet_NaN();
  double high = std::numeric_limits<double>::quiet_NaN();
  // Trend: the runs that count, by verdict (indexed by Verdict).
  std::array<int, 4> verdicts{};
};

struct ComparisonRow {
  Metric metric = Metric::kMem;
  Figure figure = Figure::kLevel;
  BySide<GroupFigures> groups;
  // The change from the baseline to the candidate: the candidate's center less the baseline's;
  // relative is that over the baseline's center, NaN where that is 0.
  double change = std::numeric_limits<double>::quiet_NaN();
  double relative = std::numeric_limits<double>::quiet_NaN();
  // Level and peak: the Hodges–Lehmann shift between the values tested, and its 95% interval
  // (NaN where none), which one extreme value cannot move as it moves a difference of two peaks.
  double shift = std::numeric_limits<double>::quiet_NaN();
  double shiftLow = std::numeric_limits<double>::quiet_NaN();
  double shiftHigh = std::numeric_limits<double>::quiet_NaN();
  double p = std::numeric_limits<double>::quiet_NaN();  // NaN where no test was made
  // The least change that counts: level and peak in bytes or threads, trend per hour (the least
  // growth over the baseline's window).
  double leastChange = std::numeric_limits<double>::quiet_NaN();
  Basis basis = Basis::kNone;
  Answer answer = Answer::kTooFew;
  std::string reason;  // why it is too few to tell: "no values in the candidate"
};

// How a group was chosen, as given on the command line.
struct GroupChoice {
  std::string file;   // the group is this file's runs
  std::string runs;   // --baseline-runs / --candidate-runs, as typed
  std::string label;  // --baseline-label / --candidate-label
};

// The comparison as the output forms see it. The flow adds each run to its group before the
// forms see the run; the rows are there once every run has been read.
struct Comparison {
  BySide<GroupChoice> choices;
  BySide<std::vector<int>> runs;    // run numbers, in file order
  std::vector<ComparisonRow> rows;  // per metric in kMetrics order: level, peak, trend

  // The group of the run numbered index, if it is in one.
  std::optional<Side> SideOf(int index) const;
};

// What --check makes of a comparison, over the metrics judged.
enum class ComparisonOutcome { kNotWorse, kWorse, kTooFew };
ComparisonOutcome Outcome(const Comparison& comparison,
                          const std::array<bool, kMetricCount>& judged);

// Whether the candidate is worse than the baseline by a row: a level or peak that rose by a
// change that counts, faster growth or new growth. "still grows" is not worse: a leak that a
// change leaves as it was. The one place that says so, for every form.
bool IsWorse(Answer answer);
// Whether it is better by a row: a level or peak that fell by a change that counts, slower
// growth, or fixed.
bool IsBetter(Answer answer);

// The rows of a comparison, from the runs of both groups, added one at a time.
class ComparisonBuilder {
 public:
  explicit ComparisonBuilder(const AnalysisOptions& analysisOptions) : options(analysisOptions) {}

  // Whether the next run of side should come with its blocks (CompareFigures): while some metric
  // has fewer than kRunsWithBlocks runs that count.
  bool WantsBlocks(Side side) const;
  void Add(Side side, const ComparedRun& run);
  // Row number row of the comparison (0 to kRowCount - 1), from the runs added: the rows do not
  // depend on each other, and may be made at once on several threads.
  static constexpr size_t kRowCount = static_cast<size_t>(kMetricCount) * kFigures.size();
  ComparisonRow Row(size_t row) const;
  // Every row, in order.
  std::vector<ComparisonRow> Rows() const;

 private:
  // What is kept of one metric of a group's runs.
  struct MetricRuns {
    std::vector<double> levels;  // of the runs that count
    std::vector<double> peaks;
    std::vector<double> slopes;
    std::array<int, 4> verdicts{};
    int absent = 0;             // runs without values
    std::string firstEvidence;  // of the first inconclusive run
    int inconclusive = 0;
    std::vector<double> blockMedians;  // pooled, of the first kRunsWithBlocks runs that count
    std::vector<double> blockPeaks;
    double lowestSlope = std::numeric_limits<double>::infinity();  // of the intervals
    double highestSlope = -std::numeric_limits<double>::infinity();
    std::vector<double> windows;  // each window's time, seconds, of the runs with a slope
  };
  struct Group {
    int runs = 0;
    std::array<MetricRuns, kMetricCount> metrics;
  };

  ComparisonRow LevelOrPeak(Metric metric, Figure figure) const;
  ComparisonRow Trend(Metric metric) const;
  // Why the groups cannot tell anything of a metric, or empty when both can: a group has no run
  // that counts for it (for the trend, none with a slope).
  std::string NothingToTell(Metric metric, bool trend) const;
  const MetricRuns& Of(Side side, Metric metric) const;

  AnalysisOptions options;
  BySide<Group> groups;
};

// "same", "better", "worse", "fixed", "still grows", "new growth", "faster", "slower", "too few to
// tell".
const char* AnswerName(Answer answer);
// "level", "peak", "trend".
const char* FigureName(Figure figure);
