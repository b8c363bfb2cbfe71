#include "report/analysis/comparison.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "testing/report_runs.h"

namespace {

constexpr double kKiB = 1024;
constexpr double kMiB = 1024 * kKiB;

using testing_support::MakeRun;
using testing_support::Noise;
using Values = testing_support::SampleValues;
using Shape = testing_support::RunShape;

// The rows of baseline against candidate, with the default options.
std::vector<ComparisonRow> Compare(const std::vector<::Run>& baseline,
                                   const std::vector<::Run>& candidate,
                                   const AnalysisOptions& options = AnalysisOptions()) {
  ComparisonBuilder builder(options);
  for (Side side : {Side::kBaseline, Side::kCandidate}) {
    for (const ::Run& run : side == Side::kBaseline ? baseline : candidate) {
      builder.Add(side, CompareFigures(Summarise(run, options), builder.WantsBlocks(side)));
    }
  }
  return builder.Rows();
}

const ComparisonRow& RowOf(const std::vector<ComparisonRow>& rows, Metric metric, Figure figure) {
  for (const ComparisonRow& row : rows) {
    if (row.metric == metric && row.figure == figure) {
      return row;
    }
  }
  static const ComparisonRow none;
  return none;
}

std::string Describe(const ComparisonRow& row) {
  return std::string(MetricName(row.metric)) + " " + FigureName(row.figure) + ": " +
         AnswerName(row.answer) + ", change " + std::to_string(row.change) + ", p " +
         std::to_string(row.p) + (row.reason.empty() ? "" : ", " + row.reason);
}

// A process of 150 MiB working set and 12 threads whose private bytes follow vmem.
Shape Vmem(std::function<double(double t, Noise& noise)> vmem) {
  return [vmem](double t, Noise& noise) { return Values{150 * kMiB, vmem(t, noise), 12.0}; };
}

// Private bytes of 200 MiB under noise of 256 KiB, a leak of leakPerS on top.
Shape Flat(double scale = 1, double leakPerS = 0) {
  return Vmem([=](double t, Noise& n) {
    return scale * (200 * kMiB + 256 * kKiB * n.Normal()) + leakPerS * t;
  });
}

TEST(ComparisonTest, AnswersOfSyntheticPairs) {
  // Runs of 120 samples a second apart unless said, one a side unless said.
  struct Case {
    const char* name;
    std::vector<::Run> baseline;
    std::vector<::Run> candidate;
    Metric metric;
    Answer level;
    Answer peak;
    Answer trend;
  };
  const auto Runs = [](int count, const Shape& shape, uint64_t seed, int samples = 120) {
    std::vector<::Run> runs;
    for (int i = 0; i < count; ++i) {
      runs.push_back(MakeRun(samples, 1, shape, seed + static_cast<uint64_t>(i)));
    }
    return runs;
  };
  const auto Threads = [](double count) {
    return [count](double, Noise& n) {
      return Values{150 * kMiB, 200 * kMiB + 256 * kKiB * n.Normal(), count};
    };
  };
  const Case cases[] = {
      {"the same program", Runs(1, Flat(), 1), Runs(1, Flat(), 2), Metric::kVmem, Answer::kSame,
       Answer::kSame, Answer::kSame},
      {"10% more", Runs(1, Flat(), 1), Runs(1, Flat(1.1), 2), Metric::kVmem, Answer::kWorse,
       Answer::kWorse, Answer::kSame},
      {"10% less", Runs(1, Flat(), 1), Runs(1, Flat(0.9), 2), Metric::kVmem, Answer::kBetter,
       Answer::kBetter, Answer::kSame},
      // Certain, but 2 MiB is under 5% of 200 MiB.
      {"1% more", Runs(1, Flat(), 1), Runs(1, Flat(1.01), 2), Metric::kVmem, Answer::kSame,
       Answer::kSame, Answer::kSame},
      {"a leak of 1 MiB/s fixed", Runs(1, Flat(1, kMiB), 1), Runs(1, Flat(), 2), Metric::kVmem,
       Answer::kBetter, Answer::kBetter, Answer::kFixed},
      {"a leak slowed down", Runs(1, Flat(1, kMiB), 1), Runs(1, Flat(1, kMiB / 2), 2),
       Metric::kVmem, Answer::kBetter, Answer::kBetter, Answer::kSlower},
      {"a leak sped up", Runs(1, Flat(1, kMiB / 2), 1), Runs(1, Flat(1, kMiB), 2), Metric::kVmem,
       Answer::kWorse, Answer::kWorse, Answer::kFaster},
      {"the same leak twice", Runs(1, Flat(1, kMiB), 1), Runs(1, Flat(1, kMiB), 2), Metric::kVmem,
       Answer::kSame, Answer::kSame, Answer::kStillGrows},
      {"the same leak twice, five runs a side", Runs(5, Flat(1, kMiB), 1),
       Runs(5, Flat(1, kMiB), 11), Metric::kVmem, Answer::kSame, Answer::kSame,
       Answer::kStillGrows},
      {"a new leak", Runs(1, Flat(), 1), Runs(1, Flat(1, kMiB), 2), Metric::kVmem, Answer::kWorse,
       Answer::kWorse, Answer::kNewGrowth},
      // 8 samples leave 6 after the warm-up: the verdict cannot judge them.
      {"a candidate too short", Runs(1, Flat(), 1), Runs(1, Flat(1.1), 2, 8), Metric::kVmem,
       Answer::kTooFew, Answer::kTooFew, Answer::kTooFew},
      // Between runs: 5 a side are enough for the rank test.
      {"10% more, five runs a side", Runs(5, Flat(), 1), Runs(5, Flat(1.1), 11), Metric::kVmem,
       Answer::kWorse, Answer::kWorse, Answer::kSame},
      {"a leak fixed, five runs a side", Runs(5, Flat(1, kMiB), 1), Runs(5, Flat(), 11),
       Metric::kVmem, Answer::kBetter, Answer::kBetter, Answer::kFixed},
      // Two runs a side are too few for the test between runs: the blocks decide.
      {"10% more, two runs a side", Runs(2, Flat(), 1), Runs(2, Flat(1.1), 11), Metric::kVmem,
       Answer::kWorse, Answer::kWorse, Answer::kSame},
      // Half of the baseline grows: the slopes decide, and one leak's is not clearly apart from
      // the intervals that the two runs span.
      {"one of two baseline runs leaks",
       {MakeRun(120, 1, Flat(1, kMiB), 1), MakeRun(120, 1, Flat(), 2)},
       Runs(1, Flat(), 3),
       Metric::kVmem,
       Answer::kBetter,
       Answer::kBetter,
       Answer::kSame},
      {"one thread more", Runs(1, Threads(12), 1), Runs(1, Threads(13), 2), Metric::kThreads,
       Answer::kSame, Answer::kSame, Answer::kSame},
      {"three threads more", Runs(1, Threads(12), 1), Runs(1, Threads(15), 2), Metric::kThreads,
       Answer::kWorse, Answer::kWorse, Answer::kSame},
      {"no working set in the candidate", Runs(1, Flat(), 1),
       Runs(
           1, [](double, Noise&) { return Values{std::nullopt, 200 * kMiB, 12.0}; }, 2),
       Metric::kMem, Answer::kTooFew, Answer::kTooFew, Answer::kTooFew},
      {"no candidate",
       Runs(1, Flat(), 1),
       {},
       Metric::kVmem,
       Answer::kTooFew,
       Answer::kTooFew,
       Answer::kTooFew},
  };
  for (const Case& c : cases) {
    const std::vector<ComparisonRow> rows = Compare(c.baseline, c.candidate);
    ASSERT_EQ(rows.size(), 9u);
    const Answer expected[] = {c.level, c.peak, c.trend};
    for (Figure figure : kFigures) {
      const ComparisonRow& row = RowOf(rows, c.metric, figure);
      EXPECT_EQ(std::string(AnswerName(row.answer)),
                AnswerName(expected[static_cast<size_t>(figure)]))
          << c.name << ": " << Describe(row);
    }
  }
}

TEST(ComparisonTest, FiguresOfOneRunASide) {
  // A flat 200 MiB against the same at 220 MiB: medians after the warm-up, peaks, the change.
  const auto Exact = [](double vmem) {
    return [vmem](double t, Noise&) {
      return Values{150 * kMiB, vmem + (static_cast<int>(t) % 3) * 4096, 12.0};
    };
  };
  const std::vector<ComparisonRow> rows =
      Compare({MakeRun(120, 1, Exact(200 * kMiB))}, {MakeRun(120, 1, Exact(220 * kMiB))});
  const ComparisonRow& level = RowOf(rows, Metric::kVmem, Figure::kLevel);
  EXPECT_EQ(level.basis, Basis::kBlocks);
  EXPECT_EQ(level.groups[Side::kBaseline].runs, 1);
  EXPECT_DOUBLE_EQ(level.groups[Side::kBaseline].center, 200 * kMiB + 4096);
  EXPECT_DOUBLE_EQ(level.groups[Side::kCandidate].center, 220 * kMiB + 4096);
  EXPECT_DOUBLE_EQ(level.change, 20 * kMiB);
  EXPECT_DOUBLE_EQ(level.relative, 20 * kMiB / (200 * kMiB + 4096));
  EXPECT_DOUBLE_EQ(level.leastChange, std::ceil(0.05 * (200 * kMiB + 4096)));
  // Blocks of 3 or 4 samples: their medians differ by up to 8 KiB.
  EXPECT_DOUBLE_EQ(level.shift, 20 * kMiB);
  EXPECT_LE(level.shiftLow, 20 * kMiB);
  EXPECT_GE(level.shiftHigh, 20 * kMiB);
  EXPECT_LE(level.shiftHigh - level.shiftLow, 8 * kKiB);
  EXPECT_LT(level.p, 1e-9);
  const ComparisonRow& peak = RowOf(rows, Metric::kVmem, Figure::kPeak);
  EXPECT_DOUBLE_EQ(peak.groups[Side::kBaseline].center, 200 * kMiB + 8192);
  EXPECT_TRUE(std::isnan(peak.groups[Side::kBaseline].low));
  const ComparisonRow& trend = RowOf(rows, Metric::kVmem, Figure::kTrend);
  EXPECT_EQ(trend.basis, Basis::kIntervals);
  EXPECT_EQ(trend.groups[Side::kBaseline].verdicts[static_cast<size_t>(Verdict::kFlat)], 1);
  EXPECT_EQ(trend.p, 1.0);  // both slopes exactly 0
  // --min-growth 25MiB: 20 MiB no longer counts.
  AnalysisOptions options;
  options.minGrowthBytes = 25 * kMiB;
  EXPECT_EQ(RowOf(Compare({MakeRun(120, 1, Exact(200 * kMiB))},
                          {MakeRun(120, 1, Exact(220 * kMiB))}, options),
                  Metric::kVmem, Figure::kLevel)
                .answer,
            Answer::kSame);
}

TEST(ComparisonTest, RunsTooShortToJudgeLeaveTheBlocksToTheRunsThatCount) {
  // Runs of 5 samples, which the verdict cannot judge, before one of 120 at 100 MiB, against
  // one of 120 at 200 MiB: however many short runs come first, the long ones are compared by
  // their blocks, and the candidate is worse. The same with the short runs after the long one,
  // and in the candidate.
  const auto At = [](double vmem) {
    return [vmem](double, Noise&) { return Values{vmem, vmem, 1.0}; };
  };
  for (int shortRuns : {1, 39, 40, 41, 100}) {
    std::vector<::Run> baseline(static_cast<size_t>(shortRuns), MakeRun(5, 1, At(100 * kMiB)));
    baseline.push_back(MakeRun(120, 1, At(100 * kMiB)));
    std::vector<::Run> candidate(static_cast<size_t>(shortRuns), MakeRun(5, 1, At(200 * kMiB)));
    candidate.insert(candidate.begin(), MakeRun(120, 1, At(200 * kMiB)));
    const std::vector<ComparisonRow> rows = Compare(baseline, candidate);
    for (Metric metric : {Metric::kMem, Metric::kVmem}) {
      for (Figure figure : {Figure::kLevel, Figure::kPeak}) {
        const ComparisonRow& row = RowOf(rows, metric, figure);
        EXPECT_EQ(row.answer, Answer::kWorse) << shortRuns << " short runs: " << Describe(row);
        EXPECT_EQ(row.basis, Basis::kBlocks) << shortRuns << " short runs: " << Describe(row);
        EXPECT_EQ(row.groups[Side::kBaseline].runs, 1) << shortRuns << " short runs";
      }
    }
  }
}

// A flat program as many run: flat noise, a sawtooth (a cache filled and emptied at its own
// pace) or a warm-up that ends within the first third, of 50 MiB up to largestMiB.
struct Program {
  int kind;
  double base;
  double noise;      // its standard deviation
  double amplitude;  // of the sawtooth
  double periodS;
  double warmupS;
};

Program PickProgram(Noise& pick, double largestMiB) {
  Program program;
  program.kind = static_cast<int>(pick.Uniform() * 3);
  program.base = (50 + pick.Uniform() * (largestMiB - 50)) * kMiB;
  program.noise = program.base * (0.0005 + pick.Uniform() * 0.02);
  program.amplitude = program.base * (0.02 + pick.Uniform() * 0.18);
  program.periodS = 5 + pick.Uniform() * 35;
  program.warmupS = 5 + pick.Uniform() * 35;
  return program;
}

// One run of program: its private bytes times vmemScale plus leakPerS. Each run differs a
// little from the others, as runs of one program do: its size by 1% (one standard deviation),
// and its sawtooth starts at a phase of its own.
Shape RunOf(const Program& p, double vmemScale = 1, double leakPerS = 0) {
  return [=, phase = -1.0, size = 0.0](double t, Noise& n) mutable {
    if (phase < 0) {
      phase = n.Uniform() * p.periodS;
      size = p.base * (1 + 0.01 * n.Normal());
    }
    double value = size + p.noise * n.Normal();
    if (p.kind == 1) {
      value += p.amplitude * std::fmod(t + phase, p.periodS) / p.periodS;
    } else if (p.kind == 2) {
      value -= 0.5 * size * std::max(0.0, 1 - t / p.warmupS);
    }
    const double threads = 12 + std::floor(3 * n.Uniform());
    return Values{0.7 * size + p.noise * n.Normal(), vmemScale * value + leakPerS * t, threads};
  };
}

TEST(ComparisonTest, SameProgramIsRarelyWorseAndAChangeIsFound) {
  // 200 pairs each, one run a side of 120 samples a second apart, every metric judged: the same
  // program twice; with 10% more private bytes (at least 5 MiB, as it holds at least 50 MiB);
  // and a leak of 1 MiB/s against the program without it. For the leak, programs of up to
  // 512 MiB, of which the 96 MiB that it adds after the warm-up is at least 3.7 times the least
  // growth that counts; beyond that, a sawtooth larger than the leak can hide it.
  AnalysisOptions options;
  options.judged = {true, true, true};
  const int pairs = 200;
  int sameWorse = 0;
  int higherWorse = 0;
  int leakFixed = 0;
  Noise pick(20261223);
  const auto Judge = [&](const Shape& baseline, const Shape& candidate, uint64_t seed) {
    Comparison comparison;
    comparison.runs[Side::kBaseline] = {1};
    comparison.runs[Side::kCandidate] = {2};
    comparison.rows =
        Compare({MakeRun(120, 1, baseline, seed)}, {MakeRun(120, 1, candidate, seed + 1)}, options);
    return comparison;
  };
  for (int i = 0; i < pairs; ++i) {
    const auto seed = static_cast<uint64_t>(6 * i);
    const Program program = PickProgram(pick, 1024);
    sameWorse += Outcome(Judge(RunOf(program), RunOf(program), seed), options.judged) ==
                 ComparisonOutcome::kWorse;
    higherWorse += Outcome(Judge(RunOf(program), RunOf(program, 1.1), seed + 2), options.judged) ==
                   ComparisonOutcome::kWorse;
    const Program smaller = PickProgram(pick, 512);
    const Comparison fixed = Judge(RunOf(smaller, 1, kMiB), RunOf(smaller), seed + 4);
    leakFixed += RowOf(fixed.rows, Metric::kVmem, Figure::kTrend).answer == Answer::kFixed;
  }
  const auto Rate = [&](int count) { return std::to_string(100.0 * count / pairs) + "%"; };
  EXPECT_LE(sameWorse, pairs * 5 / 100) << "the same program was worse in " << Rate(sameWorse);
  EXPECT_GE(higherWorse, pairs * 95 / 100)
      << "10% more private bytes were worse in only " << Rate(higherWorse);
  EXPECT_EQ(leakFixed, pairs) << "a leak of 1 MiB/s was fixed in only " << Rate(leakFixed);
  std::printf("same program worse: %s, 10%% more worse: %s, a leak fixed: %s\n",
              Rate(sameWorse).c_str(), Rate(higherWorse).c_str(), Rate(leakFixed).c_str());
}

}  // namespace
