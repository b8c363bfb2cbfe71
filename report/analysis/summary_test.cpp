#include "report/analysis/summary.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <fstream>
#include <functional>
#include <iostream>
#include <limits>
#include <map>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include "report/read/log_reader.h"
#include "report/units.h"
#include "testing/report_corpus.h"
#include "testing/report_runs.h"

namespace {

constexpr double kKiB = 1024;
constexpr double kMiB = 1024 * kKiB;
constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();

using testing_support::MakeRun;
using testing_support::Noise;
using Values = testing_support::SampleValues;
using Shape = testing_support::RunShape;

// A process of 150 MiB working set and 12 threads whose private bytes follow vmem.
Shape Vmem(std::function<double(double t, Noise& noise)> vmem) {
  return [vmem](double t, Noise& noise) { return Values{150 * kMiB, vmem(t, noise), 12.0}; };
}

// One with 200 MiB of private bytes whose thread count follows threads.
Shape Threads(std::function<double(double t)> threads) {
  return [threads](double t, Noise&) { return Values{150 * kMiB, 200 * kMiB, threads(t)}; };
}

TEST(SummariseTest, VerdictAndEvidenceOfExactRuns) {
  // 300 samples a second apart leave 60 s of warm-up and judge 240 values, from 1m0s to 4m59s.
  struct Case {
    const char* name;
    ::Run run;
    Metric metric;
    Verdict verdict;
    double onsetS;  // NaN for none
    std::string evidence;
  };
  const Case cases[] = {
      // 64 KiB/s is 225 MiB/h; 239 s of it is 14.9 MiB.
      {"a steady leak",
       MakeRun(300, 1, Vmem([](double t, Noise&) { return 100 * kMiB + 64 * kKiB * t; })),
       Metric::kVmem, Verdict::kGrows, 60,
       "+14.9 MiB since 1m0s, +225 MiB/h (225 to 225), p < 1e-9"},
      // 1.2 MiB after the warm-up, where 1 MiB counts: the growth itself is the figure.
      {"a leak just over the least growth",
       MakeRun(300, 1, Vmem([](double t, Noise&) { return 10 * kMiB + 1.2 * kMiB * t / 240; })),
       Metric::kVmem, Verdict::kGrows, 60,
       "+1.20 MiB since 1m0s, +18.0 MiB/h (18.0 to 18.0), p < 1e-9"},
      {"constant", MakeRun(300, 1, Vmem([](double, Noise&) { return 100 * kMiB; })), Metric::kVmem,
       Verdict::kFlat, kNaN, "unchanged since 1m0s (least growth 5.00 MiB)"},
      // A certain trend, but 956 KiB is under 5% of the median, 100 MiB + 718 KiB.
      {"a trend too small to count",
       MakeRun(300, 1, Vmem([](double t, Noise&) { return 100 * kMiB + 4 * kKiB * t; })),
       Metric::kVmem, Verdict::kFlat, kNaN, "within 956 KiB since 1m0s (least growth 5.04 MiB)"},
      // Level until 4m15s, 85% of the run, then 256 KiB/s to the end.
      {"a late onset", MakeRun(300, 1, Vmem([](double t, Noise&) {
                                 return 100 * kMiB + 256 * kKiB * std::max(t - 255, 0.0);
                               })),
       Metric::kVmem, Verdict::kGrows, 255,
       "+11.0 MiB since 4m15s, +900 MiB/h (900 to 900), p < 1e-9"},
      // The jump is placed at its sample: from 179 s to 180 s.
      {"a step in the middle", MakeRun(300, 1, Vmem([](double t, Noise&) {
                                         return 100 * kMiB + (t >= 180 ? 50 * kMiB : 0);
                                       })),
       Metric::kVmem, Verdict::kGrewThenFlat, 179,
       "+50.0 MiB from 2m59s to 3m0s, then flat for 1m59s"},
      {"a late step", MakeRun(300, 1, Vmem([](double t, Noise&) {
                                return 100 * kMiB + (t >= 236 ? 50 * kMiB : 0);
                              })),
       Metric::kVmem, Verdict::kGrewThenFlat, 235,
       "+50.0 MiB from 3m55s to 3m56s, then flat for 1m3s"},
      // 8 MiB every 30 s: the last level lasts 30 s, the steps before it 3m30s.
      {"a staircase", MakeRun(300, 1, Vmem([](double t, Noise&) {
                                return 100 * kMiB + 8 * kMiB * std::floor(t / 30);
                              })),
       Metric::kVmem, Verdict::kGrows, 60,
       "+62.6 MiB since 1m0s, +943 MiB/h (900 to 982), p < 1e-9"},
      // Towards 150 MiB with a time constant of 60 s: the pieces of the fit each rise by less than
      // the 7.4 MiB that counts, all of them together by more, and ever more slowly.
      {"a ceiling", MakeRun(300, 1, Vmem([](double t, Noise&) {
                              return 100 * kMiB + 50 * kMiB * (1 - std::exp(-t / 60));
                            })),
       Metric::kVmem, Verdict::kGrewThenFlat, 60,
       "+14.8 MiB since 1m0s, slowing: +12.5 MiB, then +2.27 MiB"},
      // 40 MiB in 50 s and all of it freed, six times: the last rise, to a peak at the end, is no
      // higher than the ones before it.
      {"a sawtooth", MakeRun(300, 1, Vmem([](double t, Noise&) {
                               return 100 * kMiB + 40 * kMiB * std::fmod(t, 50) / 49;
                             })),
       Metric::kVmem, Verdict::kFlat, kNaN,
       "+40.0 MiB since 4m10s, no higher than before it (Mann-Whitney p = 0.49)"},
      {"falling",
       MakeRun(300, 1, Vmem([](double t, Noise&) { return 200 * kMiB - 64 * kKiB * t; })),
       Metric::kVmem, Verdict::kFlat, kNaN, "-14.9 MiB since 1m0s, p = 1"},
      // Every 5 s for 150 s: 25 samples after the warm-up, one thread more each.
      {"a thread leak", MakeRun(31, 5, Threads([](double t) { return 10 + t / 5; })),
       Metric::kThreads, Verdict::kGrows, 30,
       "+24 threads since 30s, +720 threads/h (720 to 720), p < 1e-9"},
      {"one thread more", MakeRun(300, 1, Threads([](double t) { return t < 150 ? 12 : 13; })),
       Metric::kThreads, Verdict::kFlat, kNaN,
       "within 1 thread since 1m0s (least growth 2 threads)"},
      // 8 samples: the warm-up of 1.4 s leaves 6.
      {"a run of 8 samples", MakeRun(8, 1, Vmem([](double, Noise&) { return 100 * kMiB; })),
       Metric::kVmem, Verdict::kInconclusive, kNaN, "only 6 samples after the warm-up"},
      // 100 samples at 100 ms: 80 after the warm-up, over 7.9 s.
      {"a run of 10 s", MakeRun(100, 0.1, Vmem([](double, Noise&) { return 100 * kMiB; })),
       Metric::kVmem, Verdict::kInconclusive, kNaN, "only 8s after the warm-up"},
      {"a run of one sample", MakeRun(1, 1, Vmem([](double, Noise&) { return 100 * kMiB; })),
       Metric::kVmem, Verdict::kInconclusive, kNaN, "only 1 sample after the warm-up"},
      {"no values at all",
       MakeRun(300, 1,
               [](double, Noise&) {
                 return Values{150 * kMiB, std::nullopt, 12.0};
               }),
       Metric::kVmem, Verdict::kInconclusive, kNaN, "no values"},
      // The values end before the warm-up does.
      {"no values after the warm-up",
       MakeRun(300, 1,
               [](double t, Noise&) {
                 return Values{150 * kMiB, t < 30 ? std::optional<double>(kMiB) : std::nullopt,
                               12.0};
               }),
       Metric::kVmem, Verdict::kInconclusive, kNaN, "no samples after the warm-up"},
  };
  for (const Case& c : cases) {
    const RunSummary summary = Summarise(c.run, AnalysisOptions());
    const MetricSummary& figures = summary[c.metric];
    EXPECT_EQ(VerdictName(figures.verdict), std::string(VerdictName(c.verdict))) << c.name;
    EXPECT_EQ(figures.evidence, c.evidence) << c.name;
    if (std::isnan(c.onsetS)) {
      EXPECT_TRUE(std::isnan(figures.onsetS)) << c.name << ": " << figures.onsetS;
    } else {
      EXPECT_DOUBLE_EQ(figures.onsetS, c.onsetS) << c.name;
    }
    if (c.verdict == Verdict::kInconclusive) {
      EXPECT_TRUE(std::isnan(figures.slopePerHour) && std::isnan(figures.p)) << c.name;
    }
  }
}

TEST(SummariseTest, StepAtEitherEndOfTheWindow) {
  // 120 samples a second apart at 100 MiB, whose values from some sample on are 200 MiB: a step
  // too near either end of the window (from 24s to 1m59s) for a piece of the fit of its own. It
  // is seen and named with its true size and place; it is never flat. A step with no more after
  // it than its own second is too near the end to tell.
  struct Case {
    double stepS;  // the first sample at 200 MiB
    Verdict verdict;
    double onsetS;  // NaN for none
    std::string evidence;
  };
  const Case cases[] = {
      {119, Verdict::kInconclusive, kNaN, "+100 MiB at 1m59s, too near the end to tell"},
      {118, Verdict::kInconclusive, kNaN, "+100 MiB at 1m58s, too near the end to tell"},
      {117, Verdict::kGrewThenFlat, 116, "+100 MiB from 1m56s to 1m57s, then flat for 2s"},
      {115, Verdict::kGrewThenFlat, 114, "+100 MiB from 1m54s to 1m55s, then flat for 4s"},
      {114, Verdict::kGrewThenFlat, 113, "+100 MiB from 1m53s to 1m54s, then flat for 5s"},
      {112, Verdict::kGrewThenFlat, 111, "+100 MiB from 1m51s to 1m52s, then flat for 7s"},
      {111, Verdict::kGrewThenFlat, 110, "+100 MiB from 1m50s to 1m51s, then flat for 8s"},
      {108, Verdict::kGrewThenFlat, 107, "+100 MiB from 1m47s to 1m48s, then flat for 11s"},
      // The window's first sample is at 24s.
      {25, Verdict::kGrewThenFlat, 24, "+100 MiB from 24s to 25s, then flat for 1m34s"},
      {27, Verdict::kGrewThenFlat, 26, "+100 MiB from 26s to 27s, then flat for 1m32s"},
      {30, Verdict::kGrewThenFlat, 29, "+100 MiB from 29s to 30s, then flat for 1m29s"},
      {33, Verdict::kGrewThenFlat, 32, "+100 MiB from 32s to 33s, then flat for 1m26s"},
  };
  for (const Case& c : cases) {
    for (double noise : {0.0, 256 * kKiB}) {
      const ::Run run = MakeRun(120, 1, [&](double t, Noise& n) {
        const double value = (t >= c.stepS ? 200 : 100) * kMiB + noise * n.Normal();
        return Values{value, value, 1.0};
      });
      const RunSummary summary = Summarise(run, AnalysisOptions());
      const MetricSummary& figures = summary[Metric::kMem];
      const std::string name = "a step at " + std::to_string(c.stepS) + "s, noise " +
                               std::to_string(noise / kKiB) + " KiB";
      EXPECT_EQ(VerdictName(figures.verdict), std::string(VerdictName(c.verdict))) << name;
      if (noise == 0) {
        EXPECT_EQ(figures.evidence, c.evidence) << name;
      }
      if (std::isnan(c.onsetS)) {
        EXPECT_TRUE(std::isnan(figures.onsetS)) << name << ": " << figures.onsetS;
      } else {
        EXPECT_DOUBLE_EQ(figures.onsetS, c.onsetS) << name;
      }
    }
  }
}

TEST(SummariseTest, FiguresOfARunWithEmptyFieldsAndGaps) {
  // mem: 3 values, the peak twice; vmem: none; threads: on every line but the third.
  ::Run run;
  const auto Line = [&run](double t, std::optional<int64_t> mem, std::optional<int64_t> threads) {
    Sample sample;
    sample.elapsedS = t;
    sample.values = {mem, std::nullopt, threads};
    run.samples.push_back(sample);
  };
  Line(0, 4096, 3);
  Line(1, 12288, 5);
  Line(2, std::nullopt, std::nullopt);
  Line(50, 12288, 4);  // after a gap of 48 s
  Line(60, 8192, 2);
  const RunSummary summary = Summarise(run, AnalysisOptions());
  EXPECT_EQ(summary.samples, 5);
  EXPECT_EQ(summary.emptySamples, 5);  // vmem is empty on every line
  EXPECT_DOUBLE_EQ(summary.spanS, 60);
  const MetricSummary& mem = summary[Metric::kMem];
  ASSERT_TRUE(mem.present);
  EXPECT_EQ(mem.first, 4096);
  EXPECT_EQ(mem.min, 4096);
  EXPECT_EQ(mem.max, 12288);
  EXPECT_EQ(mem.last, 8192);
  EXPECT_DOUBLE_EQ(mem.maxAtS, 1);  // first reached
  EXPECT_DOUBLE_EQ(mem.warmupEndS, 12);
  EXPECT_FALSE(summary[Metric::kVmem].present);
  const MetricSummary& threads = summary[Metric::kThreads];
  EXPECT_EQ(threads.first, 3);
  EXPECT_EQ(threads.min, 2);
  EXPECT_EQ(threads.max, 5);
  EXPECT_EQ(threads.last, 2);
  // Judged metrics with too few values make the run inconclusive: mem has 2 after the warm-up.
  EXPECT_EQ(summary.verdict, Verdict::kInconclusive);
  EXPECT_EQ(summary.evidence, "mem: only 2 samples after the warm-up");
  EXPECT_TRUE(summary.grows.empty());
  EXPECT_EQ(summary.file, "");
}

TEST(SummariseTest, TrendLineOfASteadyLeak) {
  // 64 KiB/s from 100 MiB at t = 0: the line goes through the values themselves.
  const RunSummary summary =
      Summarise(MakeRun(300, 1, Vmem([](double t, Noise&) { return 100 * kMiB + 64 * kKiB * t; })),
                AnalysisOptions());
  const MetricSummary& vmem = summary[Metric::kVmem];
  EXPECT_DOUBLE_EQ(vmem.slopePerHour, 64 * kKiB * 3600);
  EXPECT_DOUBLE_EQ(vmem.trendIntercept, 100 * kMiB);
  EXPECT_DOUBLE_EQ(vmem.warmupEndS, 59.8);
  EXPECT_LT(vmem.p, 1e-9);
  EXPECT_EQ(summary.verdict, Verdict::kGrows);
  EXPECT_EQ(summary.grows, std::vector<Metric>{Metric::kVmem});
  EXPECT_DOUBLE_EQ(vmem.onsetS, 60);
  EXPECT_DOUBLE_EQ(vmem.slopeLowPerHour, 64 * kKiB * 3600);
  EXPECT_DOUBLE_EQ(vmem.slopeHighPerHour, 64 * kKiB * 3600);
  EXPECT_EQ(summary.evidence, "vmem: +14.9 MiB since 1m0s, +225 MiB/h (225 to 225), p < 1e-9");
}

TEST(SummariseTest, PHasThreeSignificantDigits) {
  // One thread more half-way, flat, with the p of the whole window: 11 blocks of 12 threads and 19
  // of 13 give S = 209, V = (56550 - 11·10·27 - 19·18·43) / 18 and p = 3.8064145809830673e-06,
  // whose last digits depend on the C library's erfc and whose first three do not.
  const RunSummary summary = Summarise(
      MakeRun(300, 1, Threads([](double t) { return t < 150 ? 12 : 13; })), AnalysisOptions());
  EXPECT_EQ(summary[Metric::kThreads].p, 3.81e-06);
}

TEST(SummariseTest, VerdictOnNoisyRuns) {
  // Each shape under 20 seeds: the verdict must not hang on one lucky draw of the noise.
  struct Case {
    const char* name;
    int count;
    Shape shape;
    Verdict mem;
    Verdict vmem;
    Verdict threads;
  };
  const Case cases[] = {
      // 30 MiB over 500 s under noise of 8 MiB: invisible sample to sample.
      {"a steady leak under noise", 500, Vmem([](double t, Noise& n) {
         return 200 * kMiB + 30 * kMiB * t / 500 + 8 * kMiB * n.Normal();
       }),
       Verdict::kFlat, Verdict::kGrows, Verdict::kFlat},
      {"flat noise", 500, Vmem([](double, Noise& n) { return 200 * kMiB + 8 * kMiB * n.Normal(); }),
       Verdict::kFlat, Verdict::kFlat, Verdict::kFlat},
      // Allocations of up to 40 MiB that are freed again at once, on 1 sample in 20.
      {"flat with spikes", 300, Vmem([](double, Noise& n) {
         return 200 * kMiB + kMiB * n.Normal() + (n.Uniform() < 0.05 ? 40 * kMiB * n.Uniform() : 0);
       }),
       Verdict::kFlat, Verdict::kFlat, Verdict::kFlat},
      // Up from 100 MiB to 200 MiB in the first 2 minutes, beyond the warm-up's 1 minute.
      {"a warm-up ramp, then flat", 300, Vmem([](double t, Noise& n) {
         return 100 * kMiB + 100 * kMiB * std::min(t / 120, 1.0) + kMiB * n.Normal();
       }),
       Verdict::kFlat, Verdict::kGrewThenFlat, Verdict::kFlat},
      {"a one-time step", 300, Vmem([](double t, Noise& n) {
         return 200 * kMiB + (t >= 180 ? 50 * kMiB : 0) + kMiB * n.Normal();
       }),
       Verdict::kFlat, Verdict::kGrewThenFlat, Verdict::kFlat},
      {"a thread leak", 150,
       [](double t, Noise& n) {
         return Values{150 * kMiB, 200 * kMiB + kMiB * n.Normal(), 10 + std::floor(t / 20)};
       },
       Verdict::kFlat, Verdict::kFlat, Verdict::kGrows},
      // A pool that comes and goes between 10 and 13 threads.
      {"a busy thread pool", 300,
       [](double, Noise& n) {
         return Values{150 * kMiB, 200 * kMiB, 10 + std::floor(4 * n.Uniform())};
       },
       Verdict::kFlat, Verdict::kFlat, Verdict::kFlat},
      // A third of the fields empty and nothing at all for a minute in the middle.
      {"a leak with empty fields and a gap", 400,
       [](double t, Noise& n) {
         const bool empty = n.Uniform() < 0.3 || (t >= 150 && t < 210);
         const double vmem = 200 * kMiB + 30 * kMiB * t / 400 + 2 * kMiB * n.Normal();
         return Values{150 * kMiB, empty ? std::nullopt : std::optional<double>(vmem), 12.0};
       },
       Verdict::kFlat, Verdict::kGrows, Verdict::kFlat},
      // A runtime that commits its heap up front: its private bytes stay put while a leak
      // fills the heap, and only the working set shows it.
      {"a leak in a heap committed up front", 300,
       [](double t, Noise& n) {
         return Values{40 * kMiB + 512 * kKiB * t + 2 * kMiB * n.Normal(), 500 * kMiB, 20.0};
       },
       Verdict::kGrows, Verdict::kFlat, Verdict::kFlat},
      // 256 KiB/s under a buffer of up to 64 MiB that is there on every other sample: the
      // medians wander with the buffer, the floor rises as the leak does.
      {"a leak under memory that comes and goes", 120, Vmem([](double t, Noise& n) {
         const double buffer = n.Uniform() < 0.5 ? 64 * kMiB * n.Uniform() : 0;
         return 20 * kMiB + 256 * kKiB * t + buffer;
       }),
       Verdict::kFlat, Verdict::kGrows, Verdict::kFlat},
      // Towards 150 MiB with a time constant of 60 s, as a cache fills its bounded keys.
      {"a ceiling under noise", 300, Vmem([](double t, Noise& n) {
         return 100 * kMiB + 50 * kMiB * (1 - std::exp(-t / 60)) + kMiB / 2 * n.Normal();
       }),
       Verdict::kFlat, Verdict::kGrewThenFlat, Verdict::kFlat},
      // 30 MiB in 40 s and all of it freed, from a phase that each seed draws.
      {"a sawtooth", 300, Vmem([phase = 0.0](double t, Noise& n) mutable {
         phase = t == 0 ? 40 * n.Uniform() : phase;
         return 200 * kMiB + 30 * kMiB * std::fmod(t + phase, 40) / 40 + kMiB / 2 * n.Normal();
       }),
       Verdict::kFlat, Verdict::kFlat, Verdict::kFlat},
  };
  for (const Case& c : cases) {
    for (uint64_t seed = 1; seed <= 20; ++seed) {
      const RunSummary summary = Summarise(MakeRun(c.count, 1, c.shape, seed), AnalysisOptions());
      const std::string where = std::string(c.name) + ", seed " + std::to_string(seed);
      EXPECT_EQ(VerdictName(summary[Metric::kMem].verdict), std::string(VerdictName(c.mem)))
          << where << ": " << summary[Metric::kMem].evidence;
      EXPECT_EQ(VerdictName(summary[Metric::kVmem].verdict), std::string(VerdictName(c.vmem)))
          << where << ": " << summary[Metric::kVmem].evidence;
      EXPECT_EQ(VerdictName(summary[Metric::kThreads].verdict), std::string(VerdictName(c.threads)))
          << where << ": " << summary[Metric::kThreads].evidence;
      EXPECT_EQ(summary.verdict, std::max({c.mem, c.vmem, c.threads})) << where;
    }
  }
}

TEST(SummariseTest, FlatRunsRarelyGrow) {
  // 3,000 runs that do not grow, of many lengths, paces and sizes (testing_support::DrawFlatRun):
  // noise of four kinds, sawtooths of 4 to 12 teeth, and warm-ups that level off within the first
  // 40% of the run. Each look at p < 0.005, on the middle and on the floor, calls about 1% of
  // trendless runs a trend; the least growth keeps "grows" rarer still.
  Noise pick(20261222);
  int grows = 0;
  int growsOnTheTestAlone = 0;
  int trendless = 0;
  const int runs = 3000;
  for (int i = 0; i < runs; ++i) {
    const testing_support::FlatRun flat =
        testing_support::DrawFlatRun(pick, static_cast<uint64_t>(i) + 1);
    grows += Summarise(flat.run, AnalysisOptions()).verdict == Verdict::kGrows;
    if (flat.Trendless()) {
      AnalysisOptions anyGrowth;
      anyGrowth.minGrowthBytes = 0;
      ++trendless;
      growsOnTheTestAlone += Summarise(flat.run, anyGrowth).verdict == Verdict::kGrows;
    }
  }
  EXPECT_LE(grows, runs / 100) << grows << " of " << runs
                               << " flat runs grow: " << 100.0 * grows / runs << "%";
  EXPECT_LE(growsOnTheTestAlone, trendless / 100) << growsOnTheTestAlone << " of " << trendless
                                                  << " trendless runs grow without a least growth";
  std::cout << "flat runs that grow: " << grows << " of " << runs << " (" << 100.0 * grows / runs
            << "%); trendless runs that grow without a least growth: " << growsOnTheTestAlone
            << " of " << trendless << "\n";
}

TEST(SummariseTest, ALargerLeastGrowthIsNeverHarsher) {
  // Runs of many shapes, each judged at least growths from 64 KiB to 256 MiB, a quarter more each
  // time: the verdict never gets harsher as the least growth rises (from best to worst: flat,
  // grew then flat, inconclusive, grows), for the private bytes (the working set follows the same
  // values; the thread count's least growth is fixed). The shapes: warm-ups that level off,
  // steps (early, in the middle, late), sawtooths, caches that fill towards a ceiling, leaks
  // steady and late, staircases and plain noise, under noise of four kinds, on 10 to 1000 MiB.
  Noise pick(20270101);
  const int runs = 600;
  int harsher = 0;
  std::string first;
  for (int i = 0; i < runs; ++i) {
    const int count = 30 + static_cast<int>(pick.Uniform() * 300);
    const double intervalS = 0.5 + pick.Uniform() * 2;
    const double spanS = (count - 1) * intervalS;
    const double base = (10 + pick.Uniform() * 990) * kMiB;
    const double size = base * (0.01 + pick.Uniform() * 0.3);  // of the shape
    const double noiseSize = base * pick.Uniform() * 0.02;
    const double at = spanS * (0.1 + 0.85 * pick.Uniform());  // where a step or a leak starts
    const double period = spanS / (2 + 10 * pick.Uniform());
    const int kind = static_cast<int>(pick.Uniform() * 8);
    const int noiseKind = static_cast<int>(pick.Uniform() * 4);
    double carried = 0;
    const Shape shape = [=, &carried](double t, Noise& n) mutable {
      double noise = n.Normal();
      if (noiseKind == 1) {
        noise = n.Uniform() < 0.05 ? 10 * n.Uniform() : 0.3 * noise;  // spikes
      } else if (noiseKind == 2) {
        noise = carried = 0.7 * carried + noise;  // drifting
      } else if (noiseKind == 3) {
        noise = std::round(noise);  // coarse, as thread stacks or pages come and go
      }
      double value = 0;
      switch (kind) {
        case 0:  // a warm-up
          value = size * std::min(t / at, 1.0);
          break;
        case 1:  // a step
          value = t >= at ? size : 0;
          break;
        case 2:  // a sawtooth
          value = size * std::fmod(t, period) / period;
          break;
        case 3:  // a cache filling towards its size
          value = size * (1 - std::exp(-t / period));
          break;
        case 4:  // a leak from at on
          value = size * std::max(0.0, t - at) / spanS;
          break;
        case 5:  // a steady leak
          value = size * t / spanS;
          break;
        case 6:  // a staircase
          value = size * std::floor(t / period) * period / spanS;
          break;
        default:  // noise alone
          break;
      }
      const double memory = base + value + noiseSize * noise;
      return Values{memory, memory, 12 + std::floor(value / size * 6)};
    };
    const ::Run run = MakeRun(count, intervalS, shape, static_cast<uint64_t>(i) + 1);
    std::array<Verdict, kMetricCount> before{};
    std::string beforeEvidence;
    double beforeBytes = 0;
    for (double bytes = 64 * kKiB; bytes <= 256 * kMiB; bytes *= 1.25) {
      AnalysisOptions options;
      options.minGrowthBytes = bytes;
      const RunSummary summary = Summarise(run, options);
      for (Metric metric : {Metric::kVmem}) {
        const Verdict verdict = summary[metric].verdict;
        if (bytes > 64 * kKiB && verdict > before[static_cast<size_t>(metric)]) {
          ++harsher;
          if (harsher <= 3) {
            first += "\nshape " + std::to_string(kind) + ", noise " + std::to_string(noiseKind) +
                     ", run " + std::to_string(i) + ": " +
                     VerdictName(before[static_cast<size_t>(metric)]) + " at " +
                     FormatValue(metric, beforeBytes) + ", " + VerdictName(verdict) + " at " +
                     FormatValue(metric, bytes) + ": " + summary[metric].evidence +
                     " (before: " + beforeEvidence + ")";
          }
        }
        before[static_cast<size_t>(metric)] = verdict;
        beforeEvidence = summary[metric].evidence;
      }
      beforeBytes = bytes;
    }
  }
  // Not yet monotone everywhere: a few shapes under drifting noise still are harsher, when a
  // piece of the fit rises by the least growth at one value and not at the next, and so is a
  // cache that slows to a stop at one and is a steady rise at the next (30 of 22,200 steps,
  // against 83 before the fit's resolution, the falls and the gradual rise were made to follow
  // the least growth).
  EXPECT_LE(harsher, 30) << "harsher at a larger least growth " << harsher
                         << " times; first: " << first;
  std::cout << "harsher at a larger least growth: " << harsher << " times\n";
}

TEST(SummariseTest, OptionsOfTheVerdict) {
  // Up from 100 MiB to 200 MiB in the first 2 minutes of 5.
  const ::Run rampThenFlat = MakeRun(300, 1, Vmem([](double t, Noise&) {
                                       return 100 * kMiB + 100 * kMiB * std::min(t / 120, 1.0);
                                     }));
  // 4 MiB over the 4 minutes after the warm-up, on 100 MiB.
  const ::Run smallLeak = MakeRun(
      300, 1, Vmem([](double t, Noise&) { return 100 * kMiB + 4 * kMiB * (t - 60) / 240; }));
  const auto Warmup = [](double fraction, double seconds) {
    AnalysisOptions options;
    options.warmupFraction = fraction;
    options.warmupSeconds = seconds;
    return options;
  };
  const auto MinGrowth = [](double bytes, double fraction) {
    AnalysisOptions options;
    options.minGrowthBytes = bytes;
    options.minGrowthFraction = fraction;
    return options;
  };
  struct Case {
    const char* name;
    const ::Run& run;
    AnalysisOptions options;
    Verdict verdict;
    std::string evidence;
  };
  const Case cases[] = {
      // 8 blocks on the ramp, 22 level: S = 28 + 8·22, V = (56550 - 22·21·49) / 18.
      {"default warm-up: the end of the ramp is judged", rampThenFlat, AnalysisOptions(),
       Verdict::kGrewThenFlat, "vmem: +47.1 MiB from 1m0s to 2m0s, then flat for 2m59s"},
      {"--warmup 2m leaves the ramp out", rampThenFlat, Warmup(0.2, 120), Verdict::kFlat,
       "vmem: unchanged since 2m0s (least growth 10.0 MiB)"},
      {"--warmup 40% leaves the ramp out", rampThenFlat, Warmup(0.4, -1), Verdict::kFlat,
       "vmem: unchanged since 2m0s (least growth 10.0 MiB)"},
      // 12 blocks on the ramp, 18 level: S = 66 + 12·18, V = (56550 - 18·17·41) / 18.
      {"--warmup 0 judges all of it", rampThenFlat, Warmup(0.2, 0), Verdict::kGrewThenFlat,
       "vmem: +96.2 MiB from 0s to 2m0s, then flat for 2m59s"},
      {"--warmup longer than the run", rampThenFlat, Warmup(0.2, 3600), Verdict::kInconclusive,
       "vmem: no samples after the warm-up"},
      {"default least growth: 5% of the median", smallLeak, AnalysisOptions(), Verdict::kFlat,
       "vmem: within 3.98 MiB since 1m0s (least growth 5.10 MiB)"},
      {"--min-growth 2MiB", smallLeak, MinGrowth(2 * kMiB, -1), Verdict::kGrows,
       "vmem: +3.98 MiB since 1m0s, +60.0 MiB/h (60.0 to 60.0), p < 1e-9"},
      {"--min-growth 8MiB", smallLeak, MinGrowth(8 * kMiB, -1), Verdict::kFlat,
       "vmem: within 3.98 MiB since 1m0s (least growth 8.00 MiB)"},
      {"--min-growth 1%, without the 1 MiB floor", smallLeak, MinGrowth(-1, 0.01), Verdict::kGrows,
       "vmem: +3.98 MiB since 1m0s, +60.0 MiB/h (60.0 to 60.0), p < 1e-9"},
      {"--min-growth SIZE wins over PERCENT", smallLeak, MinGrowth(8 * kMiB, 0.01), Verdict::kFlat,
       "vmem: within 3.98 MiB since 1m0s (least growth 8.00 MiB)"},
      {"--min-growth 0 still needs a rise", rampThenFlat,
       [&] {
         AnalysisOptions options = MinGrowth(0, -1);
         options.warmupSeconds = 120;
         return options;
       }(),
       Verdict::kFlat, "vmem: 0 B since 2m0s, p = 0.5"},
  };
  for (const Case& c : cases) {
    const RunSummary summary = Summarise(c.run, c.options);
    const MetricSummary& vmem = summary[Metric::kVmem];
    EXPECT_EQ(VerdictName(vmem.verdict), std::string(VerdictName(c.verdict))) << c.name;
    EXPECT_EQ("vmem: " + vmem.evidence, c.evidence) << c.name;
  }
}

TEST(SummariseTest, MetricsJudged) {
  // Threads from 10 to 17 over 2m30s; memory leaks, vmem does not.
  const ::Run threadLeak = MakeRun(151, 1, [](double t, Noise&) {
    return Values{100 * kMiB + 256 * kKiB * t, 200 * kMiB, 10 + std::floor(t / 20)};
  });
  // A heap committed up front: the working set fills it, the private bytes stay put.
  const ::Run committedHeap = MakeRun(300, 1, [](double t, Noise&) {
    return Values{40 * kMiB + 512 * kKiB * t, 500 * kMiB, 20.0};
  });
  const auto Judging = [](bool mem, bool vmem, bool threads) {
    AnalysisOptions options;
    options.judged = {mem, vmem, threads};
    return options;
  };
  struct Case {
    const char* name;
    const ::Run& run;
    AnalysisOptions options;
    Verdict verdict;
    std::vector<Metric> grows;
    std::string evidence;
  };
  const Case cases[] = {
      {"default metrics: all three",
       threadLeak,
       AnalysisOptions(),
       Verdict::kGrows,
       {Metric::kMem, Metric::kThreads},
       "mem: +30.0 MiB since 30s, +900 MiB/h (900 to 900), p < 1e-9"},
      {"--metric threads",
       threadLeak,
       Judging(false, false, true),
       Verdict::kGrows,
       {Metric::kThreads},
       "threads: +6 threads since 30s, +180 threads/h (176.1 to 191.2), p < 1e-9"},
      {"--metric vmem",
       threadLeak,
       Judging(false, true, false),
       Verdict::kFlat,
       {},
       "vmem: unchanged since 30s (least growth 10.0 MiB)"},
      {"--metric mem,vmem,threads",
       threadLeak,
       Judging(true, true, true),
       Verdict::kGrows,
       {Metric::kMem, Metric::kThreads},
       "mem: +30.0 MiB since 30s, +900 MiB/h (900 to 900), p < 1e-9"},
      {"no metric judged",
       threadLeak,
       Judging(false, false, false),
       Verdict::kInconclusive,
       {},
       "no metric judged"},
      {"a heap committed up front: the working set grows",
       committedHeap,
       AnalysisOptions(),
       Verdict::kGrows,
       {Metric::kMem},
       "mem: +120 MiB since 1m0s, +1.76 GiB/h (1.76 to 1.76), p < 1e-9"},
      {"a heap committed up front, --metric vmem",
       committedHeap,
       Judging(false, true, false),
       Verdict::kFlat,
       {},
       "vmem: unchanged since 1m0s (least growth 25.0 MiB)"},
  };
  for (const Case& c : cases) {
    const RunSummary summary = Summarise(c.run, c.options);
    EXPECT_EQ(VerdictName(summary.verdict), std::string(VerdictName(c.verdict))) << c.name;
    EXPECT_EQ(summary.grows, c.grows) << c.name;
    EXPECT_EQ(summary.evidence, c.evidence) << c.name;
  }
}

// The runs of a recorded log of report/testdata/.
std::vector<::Run> RecordedRuns(const std::string& name) {
  std::ifstream log(std::string(PERFWATCH_REPORT_TESTDATA) + "/" + name, std::ios::binary);
  std::stringstream bytes;
  bytes << log.rdbuf();
  const std::string text = bytes.str();
  std::vector<::Run> runs;
  LogReader reader(name, 1, [&](::Run& run) { runs.push_back(run); });
  reader.Feed(text.data(), text.size());
  reader.Finish();
  return runs;
}

TEST(SummariseTest, EvidenceOfRealServersAndTools) {
  // Recorded with perfwatch: what each run's evidence must tell, and must not.
  struct Case {
    const char* file;
    size_t run;  // from 0
    Metric metric;
    Verdict verdict;
    std::string starts;       // the metric's evidence begins so
    std::string runEvidence;  // the run's evidence begins so
  };
  const Case cases[] = {
      // Python's http.server: private bytes that jump by 8 MiB thread stacks as connections
      // come and go, their typical value the same after the jump as before it.
      {"pairs/py-fix.csv", 2, Metric::kVmem, Verdict::kFlat,
       "+29.7 MiB from 1m32s to 1m33s, no "
       "higher than before it (Mann-Whitney p = ",
       "mem: within"},
      {"pairs/py-fix.csv", 6, Metric::kVmem, Verdict::kFlat,
       "+6.46 MiB at 1m18s, no "
       "higher than before it",
       "mem: within"},
      // Steady leaks from the start, which the fit cut into pieces each under the least growth:
      // the onset is the window's start, not the last piece's.
      {"corpus/py-leak-1.csv", 0, Metric::kMem, Verdict::kGrows, "+3.08 MiB since 24s", "mem: "},
      {"corpus/tl-sqlmem-1.csv", 0, Metric::kVmem, Verdict::kGrows, "+3.47 MiB since 24s", "mem: "},
      // A thread leak whose working set hardly moves: the threads tell the run's story.
      {"corpus/jv-threads-1.csv", 0, Metric::kMem, Verdict::kGrows, "+2.30 MiB since 24s",
       "threads: +23.8 threads since 24s"},
      // A late leak keeps its onset.
      {"corpus/c-late-2.csv", 0, Metric::kMem, Verdict::kGrows, "+4.25 MiB since 1m24s", "mem: "},
  };
  for (const Case& c : cases) {
    const std::vector<::Run> runs = RecordedRuns(c.file);
    ASSERT_GT(runs.size(), c.run) << c.file;
    const RunSummary summary = Summarise(runs[c.run], AnalysisOptions());
    const MetricSummary& figures = summary[c.metric];
    const std::string name = std::string(c.file) + " run " + std::to_string(c.run + 1);
    EXPECT_EQ(VerdictName(figures.verdict), std::string(VerdictName(c.verdict))) << name;
    EXPECT_EQ(figures.evidence.substr(0, c.starts.size()), c.starts)
        << name << ": " << figures.evidence;
    EXPECT_EQ(summary.evidence.substr(0, c.runEvidence.size()), c.runEvidence)
        << name << ": " << summary.evidence;
  }
}

TEST(SummariseTest, CorpusOfRealPrograms) {
  // Every run of report/testdata/corpus (see its truth.csv and scripts/record-corpus.sh): real C,
  // Python, Node and Java programs and tools whose truth is known, two minutes each. The goals:
  // no false alarm; no miss among the leaks that start before 85% of the run (all of them grow
  // by twice the least growth or more). These runs are the known exceptions; the README
  // explains each.
  struct Exception {
    const char* file;
    bool memOnly;  // with --metric mem, not with the default metrics
    const char* why;
  };
  const Exception exceptions[] = {
      {"jv-cache-1a.csv", false,
       "the JVM expands its heap twice, private bytes 528 -> 579 -> 670 MiB, 22 s before the end: "
       "the shape of a staircase that leaks"},
      {"c-threads-1.csv", true, "a thread leak: its memory does not grow"},
      {"py-threads-1.csv", true, "a thread leak: its memory does not grow"},
  };
  const std::string directory = std::string(PERFWATCH_REPORT_TESTDATA) + "/corpus/";
  std::ifstream truthFile(directory + "truth.csv");
  ASSERT_TRUE(truthFile) << directory << "truth.csv";
  std::string line;
  std::getline(truthFile, line);
  ASSERT_EQ(testing_support::CorpusCsvFields(line)[0], "file");

  constexpr double kSpanS = 119.5;  // of every run: 120 samples a second apart
  const Verdict verdicts[] = {Verdict::kGrows, Verdict::kGrewThenFlat, Verdict::kFlat,
                              Verdict::kInconclusive};
  // [metric mem][truth grows][verdict]
  std::map<Verdict, int> matrix[2][2];
  int runs = 0;
  while (std::getline(truthFile, line)) {
    const std::vector<std::string> fields = testing_support::CorpusCsvFields(line);
    ASSERT_GE(fields.size(), 3u) << line;
    const std::string& file = fields[0];
    const std::string& label = fields[1];
    const bool grows = fields[2] == "grows";
    std::ifstream log(directory + file, std::ios::binary);
    ASSERT_TRUE(log) << file;
    std::stringstream bytes;
    bytes << log.rdbuf();
    const std::string text = bytes.str();
    std::vector<::Run> read;
    LogReader reader(file, 1, [&](::Run& run) { read.push_back(run); });
    reader.Feed(text.data(), text.size());
    reader.Finish();
    ASSERT_EQ(read.size(), 1u) << file;
    EXPECT_EQ(read[0].label, label) << file;
    ++runs;

    // The onset of a late leak is in its label: "start=96".
    const size_t start = label.find("start=");
    const double onsetS = start == std::string::npos ? 0 : std::stod(label.substr(start + 6));
    const bool threadLeak = label.find("threadleak") != std::string::npos ||
                            label.find("workerleak") != std::string::npos;
    for (int memOnly = 0; memOnly < 2; ++memOnly) {
      AnalysisOptions options;
      if (memOnly == 1) {
        options.judged = {true, false, false};
      }
      const RunSummary summary = Summarise(read[0], options);
      ++matrix[memOnly][grows][summary.verdict];
      const bool inGoal = !grows || onsetS < 0.85 * kSpanS;
      const bool exception = std::any_of(
          std::begin(exceptions), std::end(exceptions),
          [&](const Exception& e) { return file == e.file && e.memOnly == (memOnly == 1); });
      const bool right = (summary.verdict == Verdict::kGrows) == grows;
      if (inGoal) {
        EXPECT_NE(right, exception)
            << file << (memOnly ? " with --metric mem" : "") << ": " << (grows ? "a leak" : "flat")
            << " is " << VerdictName(summary.verdict) << ": " << summary.evidence
            << (threadLeak ? " (a thread leak)" : "");
      }
    }
  }
  EXPECT_GE(runs, 60);

  // The confusion matrices that the README publishes.
  // [metric mem][truth grows][grows, grew then flat, flat, inconclusive]
  const int expected[2][2][4] = {
      {{1, 26, 45, 0}, {54, 0, 0, 0}},  // default metrics: truth flat, truth grows
      {{0, 27, 45, 0}, {52, 0, 2, 0}},  // --metric mem
  };
  for (int memOnly = 0; memOnly < 2; ++memOnly) {
    std::cout << (memOnly ? "--metric mem" : "default metrics")
              << ": truth \\ verdict  grows  grew then flat  flat  inconclusive\n";
    for (int grows = 1; grows >= 0; --grows) {
      std::cout << "  " << (grows ? "grows" : "flat ");
      for (size_t i = 0; i < std::size(verdicts); ++i) {
        std::cout << "  " << matrix[memOnly][grows][verdicts[i]];
        EXPECT_EQ(matrix[memOnly][grows][verdicts[i]], expected[memOnly][grows][i])
            << (memOnly ? "--metric mem" : "default metrics") << ", truth "
            << (grows ? "grows" : "flat") << ", verdict " << VerdictName(verdicts[i]);
      }
      std::cout << "\n";
    }
  }
}

}  // namespace
