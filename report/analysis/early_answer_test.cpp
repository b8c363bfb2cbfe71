#include "report/analysis/early_answer.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <fstream>
#include <iomanip>
#include <iostream>
#include <sstream>
#include <string>
#include <vector>

#include "report/analysis/statistics.h"
#include "report/read/log_reader.h"
#include "report/units.h"
#include "testing/report_corpus.h"
#include "testing/report_runs.h"

namespace {

constexpr double kMiB = 1024.0 * 1024.0;
constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();
// The corpus's runs were recorded with -time 1000 -repeat 120: the first two samples 0.5 s apart,
// then one a second.
constexpr double kCorpusPlannedS = 118.5;

using testing_support::MakeRun;
using testing_support::Noise;
using Values = testing_support::SampleValues;

struct Followed {
  EarlyState state;
  double decidedS;
  RunSummary summary;
};

// The run followed sample by sample, as the log gives them, until its answer is certain.
Followed Follow(const ::Run& run, const AnalysisOptions& options, double plannedSpanS,
                const EarlyRules& rules = EarlyRules()) {
  EarlyJudge judge(options, plannedSpanS, rules);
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

std::string Percent(double share) {
  std::ostringstream text;
  text << std::fixed << std::setprecision(0) << 100 * share << "%";
  return text.str();
}

const std::vector<testing_support::CorpusRun>& Corpus() {
  static const std::vector<testing_support::CorpusRun> corpus =
      testing_support::ReadCorpus(std::string(PERFWATCH_REPORT_TESTDATA) + "/corpus/");
  return corpus;
}

// The corpus followed with its planned length (or none, NaN) under rules, against the verdict
// at the end of each whole run. A run answered only at its end counts as decided at 100%.
struct CorpusOutcome {
  std::vector<double> leaksAt;  // share of the run, of the leaks that the verdict finds
  std::vector<double> flatAt;   // share of the run, of the runs that do not leak
  int agree = 0;                // the followed answer and the verdict: both grows, or neither
  int falseAlarms = 0;          // runs that do not leak, called grows early
  int growsNotAtEnd = 0;        // called grows early, not grows at the end
  int flatButGrows = 0;         // called flat early, grows at the end
  int runs = 0;
  std::vector<std::string> notes;
};
CorpusOutcome FollowCorpus(double plannedS, const EarlyRules& rules = EarlyRules()) {
  CorpusOutcome outcome;
  for (const testing_support::CorpusRun& c : Corpus()) {
    const RunSummary offline = Summarise(c.run, AnalysisOptions());
    const Followed f = Follow(c.run, AnalysisOptions(), plannedS, rules);
    const bool offlineGrows = offline.verdict == Verdict::kGrows;
    const bool followedGrows = f.summary.verdict == Verdict::kGrows;
    ++outcome.runs;
    outcome.agree += followedGrows == offlineGrows;
    const double at = f.state == EarlyState::kDeciding ? 1.0 : f.decidedS / offline.spanS;
    std::ostringstream note;
    note << c.file << " called " << (f.state == EarlyState::kGrows ? "grows" : "flat")
         << " early at " << f.decidedS << " s, at the end " << VerdictName(offline.verdict);
    if (offlineGrows && c.grows) {
      outcome.leaksAt.push_back(f.state == EarlyState::kGrows ? at : 1.0);
    }
    if (!c.grows) {
      outcome.flatAt.push_back(f.state == EarlyState::kFlat ? at : 1.0);
      outcome.falseAlarms += f.state == EarlyState::kGrows;
    }
    if (f.state == EarlyState::kGrows && !offlineGrows) {
      ++outcome.growsNotAtEnd;
    }
    if (f.state == EarlyState::kFlat && offlineGrows) {
      ++outcome.flatButGrows;
    }
    if ((f.state == EarlyState::kGrows && !c.grows) ||
        (f.state != EarlyState::kDeciding && followedGrows != offlineGrows)) {
      outcome.notes.push_back(note.str());
    }
  }
  return outcome;
}

// Runs of 120 samples a second apart, planned as such, of 20 to 220 MiB whose private bytes
// follow shape(t, least growth), under noise of up to 5% of the least growth; only they are
// judged.
constexpr double kSyntheticPlannedS = 119;
struct Synthetic {
  ::Run run;
  bool grows;  // the verdict at the end
};
template <typename Shape>
std::vector<Synthetic> SyntheticRuns(int count, uint64_t seed, Shape shape) {
  Noise pick(seed);
  std::vector<Synthetic> runs;
  AnalysisOptions vmem;
  vmem.judged = {false, true, false};
  for (int i = 0; i < count; ++i) {
    const double base = (20 + 200 * pick.Uniform()) * kMiB;
    const double least = std::max(kMiB, 0.05 * base);
    const double spread = least * 0.05 * pick.Uniform();
    const auto rise = shape(pick, least);
    ::Run run = MakeRun(
        120, 1,
        [=](double t, Noise& n) {
          return Values{base, base + rise(t) + spread * n.Normal(), 8.0};
        },
        static_cast<uint64_t>(i) + 1);
    const bool grows = Summarise(run, vmem).verdict == Verdict::kGrows;
    runs.push_back({std::move(run), grows});
  }
  return runs;
}
// The window of these runs, after the warm-up of 20%, over which a leak of k times the least
// growth adds k least growths.
constexpr double kSyntheticWindowS = 0.8 * kSyntheticPlannedS;

// A cache that fills at 10 times the least growth for 5 to 115 s, and then stops.
std::vector<Synthetic> FillingCaches(int count) {
  return SyntheticRuns(count, 77, [](Noise& pick, double least) {
    const double fillS = 5 + 110 * pick.Uniform();
    const double rate = 10 * least / kSyntheticWindowS;
    return [=](double t) { return rate * std::min(t, fillS); };
  });
}

// Flat, and from 30% to 100% of the run on a leak of 2 to 100 times the least growth per window.
std::vector<Synthetic> LateLeaks(int count) {
  return SyntheticRuns(count, 99, [](Noise& pick, double least) {
    const double onsetS = (0.3 + 0.7 * pick.Uniform()) * kSyntheticPlannedS;
    const double times = std::exp(std::log(2.0) + pick.Uniform() * std::log(50.0));
    const double rate = times * least / kSyntheticWindowS;
    return [=](double t) { return rate * std::max(t - onsetS, 0.0); };
  });
}

// How many of runs are answered early as answer while the verdict at the end disagrees.
int Disagreeing(const std::vector<Synthetic>& runs, EarlyState answer, const EarlyRules& rules) {
  AnalysisOptions vmem;
  vmem.judged = {false, true, false};
  int disagreeing = 0;
  for (const Synthetic& s : runs) {
    const Followed f = Follow(s.run, vmem, kSyntheticPlannedS, rules);
    disagreeing += f.state == answer && s.grows != (answer == EarlyState::kGrows);
  }
  return disagreeing;
}

// A two-minute CI check (testdata/ci-check.csv): perfwatch -time 500 -repeat 240 of
// testing/corpus/shapes.c "leak rate=110", 110 KiB/s on 1.5 MiB, about 10 times the least growth
// over the run's window. Planned: the first sample, the second after 0.5 s, then 238 more.
constexpr double kCheckPlannedS = 0.5 + 238 * 0.5;
::Run CheckRun() {
  const std::string path = std::string(PERFWATCH_REPORT_TESTDATA) + "/ci-check.csv";
  std::ifstream log(path, std::ios::binary);
  std::stringstream bytes;
  bytes << log.rdbuf();
  const std::string text = bytes.str();
  std::vector<::Run> read;
  LogReader reader("ci-check.csv", 1, [&](::Run& run) { read.push_back(run); });
  reader.Feed(text.data(), text.size());
  reader.Finish();
  return read.size() == 1 ? read[0] : ::Run();
}

// The number of synthetic streams: PERFWATCH_FLAT_STREAMS, or count in the suite.
int StreamCount(int count) {
  const char* wanted = std::getenv("PERFWATCH_FLAT_STREAMS");
  return wanted != nullptr ? std::max(1, std::atoi(wanted)) : count;
}

TEST(EarlyAnswerTest, TheBoundaryHoldsAtEveryLook) {
  // The chance that the sequential Mann–Kendall statistic of trendless blocks ever reaches the
  // boundary within kMostLooks looks, computed exactly: its step at the j-th block is uniform on
  // -(j - 1), -(j - 3), ..., j - 1 and independent of the others, and the mass that reaches the
  // boundary is taken out where it does. Ville's inequality promises at most alpha. Beside it,
  // the one-look test at the same level (z of (S - 1) / sd, as MannKendallUpward gives it) asked
  // at every look from the tenth block on.
  const size_t looks = kMostLooks;
  const size_t pad = looks + 1;
  const size_t zero = looks * (looks - 1) / 2 + pad;  // the index of S = 0
  const auto EverCrossed = [&](const auto& boundary) {
    std::vector<double> mass(2 * zero + 1, 0.0);
    std::vector<double> sums(mass.size(), 0.0);
    mass[zero] = 1;
    double crossed = 0;
    for (size_t j = 2; j <= looks; ++j) {
      for (size_t i = 0; i < mass.size(); ++i) {
        sums[i] = mass[i] + (i >= 2 ? sums[i - 2] : 0);  // along the parity of i
      }
      const double bound = boundary(j);
      for (size_t i = pad; i + pad < mass.size(); ++i) {
        mass[i] = (sums[i + j - 1] - sums[i - j - 1]) / static_cast<double>(j);
        if (static_cast<double>(i) - static_cast<double>(zero) >= bound) {
          crossed += mass[i];
          mass[i] = 0;
        }
      }
    }
    return crossed;
  };
  struct Level {
    double alpha;
    double z;  // the standard normal quantile of 1 - alpha
  };
  for (const Level level : {Level{0.05, 1.6448536269514722}, Level{0.005, 2.5758293035489004}}) {
    MixtureBoundary mixture(level.alpha, 30);
    const double sequential = EverCrossed([&](size_t j) { return mixture(j); });
    const double oneLook = EverCrossed([&](size_t j) {
      const auto n = static_cast<double>(j);
      return j < 10 ? std::numeric_limits<double>::infinity()
                    : 1 + level.z * std::sqrt(n * (n - 1) * (2 * n + 5) / 18);
    });
    EXPECT_LE(sequential, level.alpha) << "alpha " << level.alpha;
    EXPECT_GE(oneLook, 4 * level.alpha) << "alpha " << level.alpha;
    std::cout << "trendless blocks ever past the boundary within " << looks << " looks, at "
              << 100 * level.alpha << "%: " << 100 * sequential
              << "%; the one-look test asked at every look: " << 100 * oneLook << "%\n";
  }

  // With ties, which coarse values and thread counts have, the fixed order of the positions
  // breaks them: 4,000 series of 100 values of a few levels, looked at after each.
  Noise noise(29);
  const int series = 4000;
  for (const double alpha : {0.05, 0.005}) {
    MixtureBoundary mixture(alpha, 30);
    int crossed = 0;
    for (int i = 0; i < series; ++i) {
      SequentialTrend trend;
      bool past = false;
      for (int k = 0; k < 100 && !past; ++k) {
        trend.Add(std::round(noise.Normal()));
        past = trend.S() >= mixture(trend.Count());
      }
      crossed += past;
    }
    EXPECT_LE(crossed, series * alpha) << "alpha " << alpha;
    std::cout << "series with ties ever past it at " << 100 * alpha << "%: " << crossed << " of "
              << series << "\n";
  }
}

TEST(EarlyAnswerTest, AnswersOfExactRuns) {
  // 120 samples a second apart, planned as such (119 s): 23.8 s of warm-up, blocks of 2 samples.
  // Fed a sample at a time, or all at once as a finished file is replayed, the answers are the
  // same, at the same seconds of the log.
  struct Case {
    const char* name;
    double plannedSpanS;
    double (*vmem)(double t);  // bytes at t seconds
    EarlyState state;
    double earliestS;  // decided no earlier; NaN where deciding to the end
    Verdict verdict;   // VMEM's, in the summary
  };
  const Case cases[] = {
      // Grows once, should it stop now, the growth since 24 s would still be grows at 119 s: two
      // thirds of the way there, 87 s.
      {"a steady leak, planned", 119, [](double t) { return 40 * kMiB + t * kMiB; },
       EarlyState::kGrows, 87, Verdict::kGrows},
      // Flat once a leak that began then could no longer be found by the end.
      {"constant, planned", 119, [](double) { return 40 * kMiB; }, EarlyState::kFlat, 110,
       Verdict::kFlat},
      // Without a planned length no answer is certain before the end.
      {"a steady leak, unplanned", kNaN, [](double t) { return 40 * kMiB + t * kMiB; },
       EarlyState::kDeciding, kNaN, Verdict::kGrows},
      // A cache that fills at 10 times the least growth for 60 s and then stops: 0.767 MiB/s on
      // 100 MiB, to 146 MiB, whose 5% is 7.3 MiB. It looks like a leak until it stops.
      {"a cache that fills for 60 s", 119,
       [](double t) { return 100 * kMiB + 0.767 * kMiB * std::min(t, 60.0); },
       EarlyState::kDeciding, kNaN, Verdict::kGrewThenFlat},
      // A leak from 85% of the run, 0.52 MiB/s on 100 MiB, twice the least growth by the end: flat
      // until it begins, and never called flat.
      {"a leak from 101 s", 119,
       [](double t) { return 100 * kMiB + 0.52 * kMiB * std::max(t - 101, 0.0); },
       EarlyState::kGrows, 110, Verdict::kGrows},
      // Teeth of 8 MiB every 24 s: each rise looks like a leak until it falls.
      {"a sawtooth", 119, [](double t) { return 60 * kMiB + 8 * kMiB * std::fmod(t, 24.0) / 24; },
       EarlyState::kDeciding, kNaN, Verdict::kFlat},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const ::Run run = MakeRun(120, 1, [&](double t, Noise&) {
      return Values{50 * kMiB, c.vmem(t), 4.0};
    });
    const Followed followed = Follow(run, AnalysisOptions(), c.plannedSpanS);
    EarlyJudge atOnce(AnalysisOptions(), c.plannedSpanS);
    atOnce.Update(run, run.samples.size());
    EXPECT_EQ(static_cast<int>(followed.state), static_cast<int>(c.state));
    EXPECT_EQ(static_cast<int>(atOnce.State()), static_cast<int>(c.state));
    if (!std::isnan(c.earliestS)) {
      EXPECT_GE(followed.decidedS, c.earliestS);
      EXPECT_LE(followed.decidedS, 119);
      EXPECT_EQ(followed.summary.decidedS, followed.decidedS);
      EXPECT_EQ(atOnce.DecidedS(), followed.decidedS);
    } else {
      EXPECT_TRUE(std::isnan(followed.summary.decidedS));
    }
    EXPECT_TRUE(followed.summary.followed);
    EXPECT_EQ(VerdictName(followed.summary[Metric::kVmem].verdict),
              std::string(VerdictName(c.verdict)))
        << followed.summary[Metric::kVmem].evidence;
  }
}

TEST(EarlyAnswerTest, CorpusFollowed) {
  // Every run of the corpus followed as it was recorded, with its planned length and without.
  // The followed answer is the early one, or the verdict at the end; it agrees when both are
  // grows or both are not. The table that the README publishes.
  ASSERT_GE(Corpus().size(), 100u);
  const CorpusOutcome planned = FollowCorpus(kCorpusPlannedS);
  const CorpusOutcome unplanned = FollowCorpus(kNaN);
  std::cout << "| followed | leaks decided at, median | 90th percentile | flat runs decided at, "
               "median | 90th percentile | agreement | false alarms | called flat, grows at the "
               "end |\n";
  for (const CorpusOutcome* o : {&planned, &unplanned}) {
    std::cout << "| " << (o == &planned ? "with the planned length" : "without") << " | "
              << Percent(Quantile(o->leaksAt, 0.5)) << " | " << Percent(Quantile(o->leaksAt, 0.9))
              << " | " << Percent(Quantile(o->flatAt, 0.5)) << " | "
              << Percent(Quantile(o->flatAt, 0.9)) << " | " << o->agree << " of " << o->runs
              << " | " << o->falseAlarms << " | " << o->flatButGrows << " |\n";
  }
  for (const std::string& note : planned.notes) {
    std::cout << "  " << note << "\n";
  }
  // Without the planned length nothing is certain before the end: the answer is the verdict.
  EXPECT_EQ(unplanned.agree, unplanned.runs);
  EXPECT_EQ(unplanned.falseAlarms, 0);
  // With it: every answer agrees with the verdict at the end. The one run that does not leak
  // and is called grows, jv-cache-1a, grows at the end too (SummariseTest.CorpusOfRealPrograms).
  EXPECT_EQ(planned.agree, planned.runs);
  EXPECT_EQ(planned.growsNotAtEnd, 0);
  EXPECT_EQ(planned.flatButGrows, 0);
  EXPECT_LE(planned.falseAlarms, 1);
  EXPECT_LE(Quantile(planned.leaksAt, 0.5), 0.77);
  EXPECT_LE(Quantile(planned.flatAt, 0.5), 0.99);
}

// The two guards against disagreeing with the verdict at the end, each weakened step by step:
// how soon the answers come, and how many disagree, on the corpus (with its planned length) and
// on synthetic runs of 120 s. The tables of the README; the chosen rules are the last rows.

TEST(EarlyAnswerTest, WhatTheHoldCostsAndBuys) {
  // Grows only if still grows with the memory held where it is: the leaks' time, the CI check's
  // of testdata/ci-check.csv, and 100 caches that fill at 10 times the least growth for 5 to
  // 115 s and stop.
  const std::vector<Synthetic> caches = FillingCaches(100);
  const ::Run check = CheckRun();
  ASSERT_EQ(check.samples.size(), 240u);

  std::cout
      << "| held for | leaks decided at, median | CI check decided at | corpus: called grows, "
         "not at the end | caches: called grows, not at the end |\n";
  int weakest = -1;
  for (const double hold : {0.0, 0.25, 0.5, 0.75, 1.0}) {
    EarlyRules rules;
    rules.holdShare = hold;
    const CorpusOutcome corpus = FollowCorpus(kCorpusPlannedS, rules);
    const Followed ci = Follow(check, AnalysisOptions(), kCheckPlannedS, rules);
    const int caught = Disagreeing(caches, EarlyState::kGrows, rules);
    std::cout << "| " << Percent(hold) << " of the time left | "
              << Percent(Quantile(corpus.leaksAt, 0.5)) << " | " << FormatSpan(ci.decidedS) << " | "
              << corpus.growsNotAtEnd << " | " << caught << " of " << caches.size() << " |\n";
    EXPECT_EQ(ci.state, EarlyState::kGrows);
    if (hold == 0) {
      weakest = caught;
    }
    if (hold == 1) {
      EXPECT_EQ(corpus.growsNotAtEnd, 0);
      EXPECT_EQ(caught, 0);
    }
  }
  EXPECT_GT(weakest, 0) << "trusting the verdict so far lets caches be called grows";
}

TEST(EarlyAnswerTest, WhatWaitingForFlatCostsAndBuys) {
  // Flat no earlier than a share of the planned span, or than a new leak is too late to find: the
  // flat runs' time, and 100 runs that leak from 30% to 100% of their span at 2 to 100 times the
  // least growth.
  const std::vector<Synthetic> late = LateLeaks(100);
  std::cout << "| flat no earlier than | flat runs decided at, median | corpus: called flat, grows "
               "at the end | late leaks: called flat, grows at the end |\n";
  for (const double share : {0.5, 0.7, 0.9, kNaN}) {
    EarlyRules rules;
    rules.earliestFlatShare = share;
    const CorpusOutcome corpus = FollowCorpus(kCorpusPlannedS, rules);
    const int missed = Disagreeing(late, EarlyState::kFlat, rules);
    std::cout << "| " << (std::isnan(share) ? "a new leak is too late to find" : Percent(share))
              << " | " << Percent(Quantile(corpus.flatAt, 0.5)) << " | " << corpus.flatButGrows
              << " | " << missed << " of " << late.size() << " |\n";
    if (share == 0.5) {
      EXPECT_GT(corpus.flatButGrows, 0) << "half way, the late leaks have not begun";
    }
    if (std::isnan(share)) {
      EXPECT_EQ(corpus.flatButGrows, 0);
      EXPECT_EQ(missed, 0);
    }
  }
}

TEST(EarlyAnswerTest, FlatStreamsAreRarelyEverCalledGrows) {
  // The runs of SummariseTest.FlatRunsRarelyGrow (DrawFlatRun), each followed with its planned
  // length and a look after every block: at most 1% are ever called grows, of the trendless ones
  // and of all. Beside them, the verdict at the end asked at every look instead, from the early
  // warm-up's end on. The suite runs 500 streams and asks the verdict on every tenth; the
  // README's figures are of PERFWATCH_FLAT_STREAMS=10000, which asks it on every stream.
  Noise pick(20261222);
  const int streams = StreamCount(500);
  const int askEvery = streams == 500 ? 10 : 1;
  int kinds[testing_support::kFlatKinds] = {};
  int early[testing_support::kFlatKinds] = {};
  int trendless = 0;
  int trendlessEarly = 0;
  int all = 0;
  int disagree = 0;  // called grows early, not grows at the end
  int atTheEnd = 0;  // grows at the end, once
  int everyLook = 0;
  int askedEveryLook = 0;
  for (int i = 0; i < streams; ++i) {
    const testing_support::FlatRun flat =
        testing_support::DrawFlatRun(pick, static_cast<uint64_t>(i) + 1);
    const ::Run& run = flat.run;
    const bool grows = Follow(run, AnalysisOptions(), flat.plannedS).state == EarlyState::kGrows;
    const bool endGrows = Summarise(run, AnalysisOptions()).verdict == Verdict::kGrows;
    const int kind = static_cast<int>(flat.kind);
    ++kinds[kind];
    early[kind] += grows;
    all += grows;
    trendless += flat.Trendless();
    trendlessEarly += flat.Trendless() && grows;
    disagree += grows && !endGrows;
    atTheEnd += endGrows;
    if (i % askEvery != 0) {
      continue;
    }
    ++askedEveryLook;
    AnalysisOptions fixedWarmup;
    fixedWarmup.warmupSeconds = EarlyWarmupS(AnalysisOptions(), flat.plannedS);
    const double intervalS = run.samples[1].elapsedS;
    const size_t block = std::max<size_t>(2, static_cast<size_t>(std::ceil(2 / intervalS - 1e-9)));
    size_t first = 0;
    while (first < run.samples.size() && run.samples[first].elapsedS < fixedWarmup.warmupSeconds) {
      ++first;
    }
    ::Run part = run;
    for (size_t end = first + block; end <= run.samples.size(); end += block) {
      part.samples.assign(run.samples.begin(),
                          run.samples.begin() + static_cast<std::ptrdiff_t>(end));
      if (Summarise(part, fixedWarmup).verdict == Verdict::kGrows) {
        ++everyLook;
        break;
      }
    }
  }
  EXPECT_LE(trendlessEarly * 100, trendless) << trendlessEarly << " of " << trendless;
  EXPECT_LE(all * 100, streams) << all << " of " << streams;
  EXPECT_GE(everyLook * 100, 5 * askedEveryLook) << everyLook << " of " << askedEveryLook;
  std::cout << "flat streams ever called grows: " << all << " of " << streams << " ("
            << 100.0 * all / streams << "%), " << disagree << " of them not grows at the end; of "
            << "the trendless " << trendlessEarly << " of " << trendless << "; by kind:";
  for (int k = 0; k < testing_support::kFlatKinds; ++k) {
    std::cout << (k > 0 ? "," : "") << " "
              << testing_support::FlatKindName(static_cast<testing_support::FlatKind>(k)) << " "
              << early[k] << " of " << kinds[k];
  }
  std::cout << "; the verdict at the end, once: " << atTheEnd
            << "; asked at every look: " << everyLook << " of " << askedEveryLook << " ("
            << 100.0 * everyLook / askedEveryLook << "%)\n";
}

TEST(EarlyAnswerTest, ThePromisesHoldWhereTheirPremisesDo) {
  // Each promise on runs whose premise holds, with its guard at its weakest, since the chosen
  // guards only answer less often: 20 to 500 samples 0.25 to 5 s apart, planned as such, of 10 to
  // 210 MiB under noise of up to 5% of the value.
  Noise pick(4242);
  const int runs = 300;
  int trendlessGrows = 0;
  int leaksFlat = 0;
  for (int i = 0; i < runs; ++i) {
    const int count = 20 + static_cast<int>(pick.Uniform() * 480);
    const double intervalS = 0.25 + pick.Uniform() * 4.75;
    const double plannedS = (count - 1) * intervalS;
    const double base = (10 + pick.Uniform() * 200) * kMiB;
    const double least = std::max(kMiB, 0.05 * base);
    const double spread = base * pick.Uniform() * 0.05;
    const bool coarse = pick.Uniform() < 0.5;  // values of a few levels, with ties
    const double warmupS = 0.2 * plannedS;
    // Twice the least growth from the warm-up's end to the planned end.
    const double slope = 2 * least / (plannedS - warmupS);
    AnalysisOptions vmem;
    vmem.judged = {false, true, false};
    const auto Noisy = [=](double level, Noise& n) {
      const double noise = n.Normal();
      return level + spread * (coarse ? std::round(noise * 2) / 2 : noise);
    };
    // No trend, independent noise: ever called grows at most 1%, with the verdict so far trusted.
    EarlyRules trusting;
    trusting.holdShare = 0;
    const ::Run trendless = MakeRun(
        count, intervalS,
        [=](double, Noise& n) {
          return Values{base, Noisy(base, n), 12.0};
        },
        static_cast<uint64_t>(i) + 1);
    trendlessGrows += Follow(trendless, vmem, plannedS, trusting).state == EarlyState::kGrows;
    // A steady leak of twice the least growth by the planned end: called flat early at most 5%,
    // with flat allowed from the start.
    EarlyRules anyTime;
    anyTime.earliestFlatShare = 0;
    const ::Run leak = MakeRun(
        count, intervalS,
        [=](double t, Noise& n) {
          return Values{base, Noisy(base + slope * t, n), 12.0};
        },
        static_cast<uint64_t>(i) + 1);
    leaksFlat += Follow(leak, vmem, plannedS, anyTime).state == EarlyState::kFlat;
  }
  EXPECT_LE(trendlessGrows * 100, runs) << trendlessGrows << " of " << runs;
  EXPECT_LE(leaksFlat * 20, runs) << leaksFlat << " of " << runs;
  std::cout << "trendless runs ever called grows: " << trendlessGrows << " of " << runs
            << "; leaks of twice the least growth called flat early: " << leaksFlat << " of "
            << runs << "\n";
}

TEST(EarlyAnswerTest, ATwoMinuteCheckOfALeak) {
  // The CI check of the issue, replayed: two minutes planned, a leak of 10 times the least
  // growth. It is answered grows, as the verdict at the end says, once the growth would outlast
  // a flat end from then on: two thirds of the way from the warm-up's end, 87 s.
  const ::Run check = CheckRun();
  ASSERT_EQ(check.samples.size(), 240u);
  const Followed followed = Follow(check, AnalysisOptions(), kCheckPlannedS);
  EXPECT_EQ(followed.state, EarlyState::kGrows);
  EXPECT_EQ(Summarise(check, AnalysisOptions()).verdict, Verdict::kGrows);
  EXPECT_GE(followed.decidedS, 87);
  EXPECT_LT(followed.decidedS, kCheckPlannedS);
  std::cout << "the two-minute check answered grows at " << FormatSpan(followed.decidedS) << " of "
            << FormatSpan(kCheckPlannedS) << ": " << followed.summary.evidence << "\n";
}

TEST(EarlyAnswerTest, PlansThatTheLogDoesNotKeep) {
  // A planned length is what the user says; the log may not keep to it. A run that outlives its
  // plan by more than 5% is answered at its end, as one without a plan, and a look's cost stays
  // bounded: a future is at most kMostFutureSamples long.
  struct Case {
    const char* name;
    int count;
    double intervalS;
    double plannedSpanS;
    double warmupS;  // --warmup in seconds, or -1
    bool empty;      // every field of every sample empty
    EarlyState state;
  };
  const Case cases[] = {
      {"eight hours planned, 50 s recorded", 500, 0.1, 8 * 3600.0, 10, false,
       EarlyState::kDeciding},
      {"10 s planned, 500 s recorded", 500, 1, 10, -1, false, EarlyState::kDeciding},
      {"nothing planned at all", 120, 1, 0, -1, false, EarlyState::kDeciding},
      {"a run of empty fields", 120, 1, 119, -1, true, EarlyState::kDeciding},
      {"as planned", 120, 1, 119, -1, false, EarlyState::kGrows},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const ::Run run = MakeRun(c.count, c.intervalS, [&](double t, Noise& n) {
      return c.empty ? Values{} : Values{50 * kMiB, 40 * kMiB + 1e5 * t + 1e4 * n.Normal(), 4.0};
    });
    AnalysisOptions options;
    options.warmupSeconds = c.warmupS;
    EarlyJudge judge(options, c.plannedSpanS);
    for (size_t i = 1; i <= run.samples.size(); ++i) {
      judge.Update(run, i);
    }
    EXPECT_LE(judge.Looks(), kMostLooks);
    EXPECT_EQ(judge.State(), c.state);
    const RunSummary summary = judge.Summary(run);
    EXPECT_TRUE(summary.followed);
    if (c.empty) {
      EXPECT_EQ(summary.verdict, Verdict::kInconclusive);
    }
  }
}

}  // namespace
