#include "report/analysis/early_answer.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <iostream>
#include <string>
#include <vector>

#include "report/analysis/statistics.h"
#include "testing/report_corpus.h"
#include "testing/report_runs.h"

namespace {

constexpr double kMiB = 1024.0 * 1024.0;
constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();

using testing_support::MakeRun;
using testing_support::Noise;
using Values = testing_support::SampleValues;

struct Followed {
  EarlyState state;
  double decidedS;
  RunSummary summary;
};

// The run followed sample by sample, as the log gives them, until its answer is certain.
Followed Follow(const ::Run& run, const AnalysisOptions& options, double plannedSpanS) {
  EarlyJudge judge(options, plannedSpanS);
  for (size_t i = 1; i <= run.samples.size() && judge.State() == EarlyState::kDeciding; ++i) {
    judge.Update(run, i);
  }
  return {judge.State(), judge.DecidedS(), judge.Summary(run)};
}

double Quantile(std::vector<double> values, double q) {
  if (values.empty()) {
    return kNaN;
  }
  std::sort(values.begin(), values.end());
  const auto at = static_cast<size_t>(std::ceil(q * static_cast<double>(values.size()))) - 1;
  return values[std::min(at, values.size() - 1)];
}

TEST(EarlyAnswerTest, TheBoundaryHoldsAtEveryLook) {
  // 2,000 series of 80 trendless values, looked at after each: the sequential boundary is
  // crossed by at most alpha of them, where the one-look Mann–Kendall test at the same level,
  // asked again at every look, calls many times more.
  Noise noise(29);
  const double alpha = 0.05;
  int crossed = 0;
  int oneLookCrossed = 0;
  const int series = 2000;
  for (int i = 0; i < series; ++i) {
    SequentialTrend trend;
    std::vector<double> values;
    bool sequential = false;
    bool oneLook = false;
    for (int k = 0; k < 80; ++k) {
      const double value = i % 2 == 0 ? noise.Normal() : std::round(noise.Normal());  // ties
      trend.Add(value);
      values.push_back(value);
      sequential = sequential || trend.S() >= SequentialBoundary(trend.Variance(), alpha, 30);
      oneLook = oneLook || (k >= 9 && MannKendallUpward(values).p < alpha);
    }
    crossed += sequential;
    oneLookCrossed += oneLook;
  }
  EXPECT_LE(crossed, series * alpha) << crossed << " of " << series;
  EXPECT_GE(oneLookCrossed, 3 * crossed) << oneLookCrossed << " against " << crossed;
  std::cout << "trendless series ever crossed at alpha 5%: sequential " << crossed << " of "
            << series << ", the one-look test at every look " << oneLookCrossed << "\n";
}

TEST(EarlyAnswerTest, AnswersOfExactRuns) {
  // 120 samples a second apart, planned as such: 24 s of warm-up, blocks of 2 samples.
  struct Case {
    const char* name;
    ::Run run;
    double plannedSpanS;
    EarlyState state;
    double earliestS;  // decided no earlier, and before the end
    Verdict vmem;      // the metric's verdict in the summary
  };
  const Case cases[] = {
      {"a steady leak, planned",
       MakeRun(120, 1,
               [](double t, Noise&) {
                 return Values{50 * kMiB, 40 * kMiB + t * kMiB, 4.0};
               }),
       119, EarlyState::kGrows, 70, Verdict::kGrows},
      {"constant, planned",
       MakeRun(120, 1,
               [](double, Noise&) {
                 return Values{50 * kMiB, 40 * kMiB, 4.0};
               }),
       119, EarlyState::kFlat, 34, Verdict::kFlat},
      // Without a planned length no answer is certain before the end.
      {"a steady leak, unplanned",
       MakeRun(120, 1,
               [](double t, Noise&) {
                 return Values{50 * kMiB, 40 * kMiB + t * kMiB, 4.0};
               }),
       kNaN, EarlyState::kDeciding, kNaN, Verdict::kGrows},
      // A warm-up that levels off at half the run: never grows early.
      {"a long warm-up",
       MakeRun(120, 1,
               [](double t, Noise&) {
                 return Values{50 * kMiB, 40 * kMiB + std::min(t, 60.0) * kMiB, 4.0};
               }),
       119, EarlyState::kDeciding, kNaN, Verdict::kGrewThenFlat},
  };
  for (const Case& c : cases) {
    const Followed followed = Follow(c.run, AnalysisOptions(), c.plannedSpanS);
    EXPECT_EQ(static_cast<int>(followed.state), static_cast<int>(c.state)) << c.name;
    if (!std::isnan(c.earliestS)) {
      EXPECT_GE(followed.decidedS, c.earliestS) << c.name;
      EXPECT_LT(followed.decidedS, 119) << c.name;
      EXPECT_EQ(followed.summary.decidedS, followed.decidedS) << c.name;
    } else {
      EXPECT_TRUE(std::isnan(followed.summary.decidedS)) << c.name;
    }
    EXPECT_TRUE(followed.summary.followed) << c.name;
    EXPECT_EQ(VerdictName(followed.summary[Metric::kVmem].verdict),
              std::string(VerdictName(c.vmem)))
        << c.name << ": " << followed.summary[Metric::kVmem].evidence;
  }
}

TEST(EarlyAnswerTest, CorpusFollowed) {
  // Every run of the corpus followed as it was recorded, with its planned length (120 samples
  // a second apart: the first two 0.5 s apart, so 118.5 s) and without. The followed answer is
  // the early one, or the verdict at the end; it agrees when both are grows or both are not.
  const std::vector<testing_support::CorpusRun> corpus =
      testing_support::ReadCorpus(std::string(PERFWATCH_REPORT_TESTDATA) + "/corpus/");
  ASSERT_GE(corpus.size(), 100u);
  constexpr double kPlannedS = 118.5;
  struct Outcome {
    std::vector<double> leaksAt;  // fraction of the run, of the leaks that the verdict finds
    std::vector<double> flatAt;   // fraction of the run, of the runs that do not leak
    int agree = 0;
    int falseAlarms = 0;  // runs that do not leak, called grows early
    int lateMisses = 0;   // leaks that the verdict finds, called flat early
    int runs = 0;
  };
  Outcome outcomes[2];
  for (int planned = 0; planned < 2; ++planned) {
    Outcome& outcome = outcomes[planned];
    for (const testing_support::CorpusRun& c : corpus) {
      const RunSummary offline = Summarise(c.run, AnalysisOptions());
      const Followed f = Follow(c.run, AnalysisOptions(), planned == 1 ? kPlannedS : kNaN);
      const bool offlineGrows = offline.verdict == Verdict::kGrows;
      const bool followedGrows = f.summary.verdict == Verdict::kGrows;
      ++outcome.runs;
      outcome.agree += followedGrows == offlineGrows;
      const double at = f.state == EarlyState::kDeciding ? 1.0 : f.decidedS / offline.spanS;
      if (offlineGrows && c.grows) {
        outcome.leaksAt.push_back(f.state == EarlyState::kGrows ? at : 1.0);
      }
      if (!c.grows) {
        outcome.flatAt.push_back(f.state == EarlyState::kFlat ? at : 1.0);
        if (f.state == EarlyState::kGrows) {
          ++outcome.falseAlarms;
          std::cout << "  called grows early: " << c.file << " at " << f.decidedS
                    << "s, at the end " << VerdictName(offline.verdict) << "\n";
        }
      }
      if (offlineGrows && f.state == EarlyState::kFlat) {
        ++outcome.lateMisses;
        std::cout << "  called flat early: " << c.file << " at " << f.decidedS
                  << "s: " << f.summary.evidence << "\n";
      }
    }
  }
  std::cout << "| followed | leaks decided at, median | 90th percentile | flat runs decided at, "
               "median | 90th percentile | agreement | false alarms | leaks called flat |\n";
  for (int planned = 1; planned >= 0; --planned) {
    const Outcome& o = outcomes[planned];
    std::cout << "| " << (planned ? "with the planned length" : "without") << " | "
              << 100 * Quantile(o.leaksAt, 0.5) << "% | " << 100 * Quantile(o.leaksAt, 0.9)
              << "% | " << 100 * Quantile(o.flatAt, 0.5) << "% | " << 100 * Quantile(o.flatAt, 0.9)
              << "% | " << o.agree << " of " << o.runs << " | " << o.falseAlarms << " | "
              << o.lateMisses << " |\n";
  }
  // Without the planned length nothing is certain before the end: the answer is the verdict.
  EXPECT_EQ(outcomes[0].agree, outcomes[0].runs);
  EXPECT_EQ(outcomes[0].falseAlarms, 0);
  // With it, the figures that the README publishes.
  const Outcome& planned = outcomes[1];
  EXPECT_LE(Quantile(planned.flatAt, 0.5), 0.70);
  EXPECT_LE(Quantile(planned.leaksAt, 0.5), 0.63);
  EXPECT_LE(planned.falseAlarms, 3);
  EXPECT_LE(planned.lateMisses, 11);
}

// The number of synthetic streams: PERFWATCH_FLAT_STREAMS, or 500 in the suite.
int StreamCount() {
  const char* count = std::getenv("PERFWATCH_FLAT_STREAMS");
  return count != nullptr ? std::max(1, std::atoi(count)) : 500;
}

TEST(EarlyAnswerTest, FlatStreamsAreRarelyEverCalledGrows) {
  // The runs of SummariseTest.FlatRunsRarelyGrow, each followed with its planned length and a
  // look after every block. Of the trendless ones (plain noise of four kinds) at most 1% are
  // ever called grows, as the sequential test promises; of all, sawtooths and warm-ups too, at
  // most 2%. Beside them, the verdict at the end asked at every look instead, on every
  // twentieth stream.
  Noise pick(20261222);
  const int streams = StreamCount();
  int early = 0;
  int trendlessStreams = 0;
  int trendlessEarly = 0;
  int everyLook = 0;
  int askedEveryLook = 0;
  for (int i = 0; i < streams; ++i) {
    const testing_support::FlatRun flat =
        testing_support::DrawFlatRun(pick, static_cast<uint64_t>(i) + 1);
    const ::Run& run = flat.run;
    const bool trendless = flat.Trendless();
    const double plannedS = flat.plannedS;
    const double intervalS = run.samples.size() > 1 ? run.samples[1].elapsedS : 1;
    const bool grows = Follow(run, AnalysisOptions(), plannedS).state == EarlyState::kGrows;
    early += grows;
    trendlessStreams += trendless;
    trendlessEarly += trendless && grows;
    if (i % 20 != 0) {
      continue;
    }
    ++askedEveryLook;
    AnalysisOptions fixedWarmup;
    fixedWarmup.warmupSeconds = EarlyWarmupS(AnalysisOptions(), plannedS);
    const size_t block = std::max<size_t>(2, static_cast<size_t>(std::ceil(2 / intervalS)));
    ::Run part = run;
    for (size_t end = block; end <= run.samples.size(); end += block) {
      part.samples.assign(run.samples.begin(),
                          run.samples.begin() + static_cast<std::ptrdiff_t>(end));
      if (Summarise(part, fixedWarmup).verdict == Verdict::kGrows) {
        ++everyLook;
        break;
      }
    }
  }
  EXPECT_LE(trendlessEarly, trendlessStreams / 100) << trendlessEarly << " of " << trendlessStreams;
  EXPECT_LE(early, streams / 50) << early << " of " << streams;
  std::cout << "flat streams ever called grows: followed " << early << " of " << streams << " ("
            << 100.0 * early / streams << "%), of the trendless " << trendlessEarly << " of "
            << trendlessStreams << "; the verdict asked at every look " << everyLook << " of "
            << askedEveryLook << " (" << 100.0 * everyLook / askedEveryLook << "%)\n";
}

TEST(EarlyAnswerTest, LeaksOfTwiceTheLeastGrowthAreRarelyCalledFlat) {
  // Runs that grow steadily by twice the least growth from the warm-up's end to the planned end,
  // under noise of up to 5% of the value: at most 5% are called flat early.
  Noise pick(4242);
  const int runs = 300;
  int flat = 0;
  for (int i = 0; i < runs; ++i) {
    const int count = 40 + static_cast<int>(pick.Uniform() * 460);
    const double intervalS = 0.25 + pick.Uniform() * 4.75;
    const double plannedS = (count - 1) * intervalS;
    const double base = (10 + pick.Uniform() * 200) * kMiB;
    const double least = std::max(kMiB, 0.05 * base);
    const double warmupS = 0.2 * plannedS;
    const double slope = 2 * least / (plannedS - warmupS);
    const double spread = base * pick.Uniform() * 0.05;
    const ::Run run = MakeRun(
        count, intervalS,
        [=](double t, Noise& n) {
          return Values{base, base + slope * t + spread * n.Normal(), 12.0};
        },
        static_cast<uint64_t>(i) + 1);
    AnalysisOptions vmem;
    vmem.judged = {false, true, false};
    flat += Follow(run, vmem, plannedS).state == EarlyState::kFlat;
  }
  EXPECT_LE(flat, runs / 20) << flat << " of " << runs;
  std::cout << "leaks of twice the least growth called flat early: " << flat << " of " << runs
            << "\n";
}

}  // namespace
