#include "report/analysis/summary.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <functional>
#include <optional>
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

// A process of 150 MiB working set and 12 threads whose private bytes follow vmem.
Shape Vmem(std::function<double(double t, Noise& noise)> vmem) {
  return [vmem](double t, Noise& noise) { return Values{150 * kMiB, vmem(t, noise), 12.0}; };
}

// One with 200 MiB of private bytes whose thread count follows threads.
Shape Threads(std::function<double(double t)> threads) {
  return [threads](double t, Noise&) { return Values{150 * kMiB, 200 * kMiB, threads(t)}; };
}

TEST(SummariseTest, VerdictAndEvidenceOfExactRuns) {
  // 300 samples a second apart leave 60 s of warm-up and judge 240 values over 3m59s.
  struct Case {
    const char* name;
    ::Run run;
    Metric metric;
    Verdict verdict;
    std::string evidence;
  };
  const Case cases[] = {
      // 64 KiB/s is 225 MiB/h; 239 s of it is 14.9 MiB.
      {"a steady leak",
       MakeRun(300, 1, Vmem([](double t, Noise&) { return 100 * kMiB + 64 * kKiB * t; })),
       Metric::kVmem, Verdict::kGrows, "+14.9 MiB over 3m59s, +225 MiB/h, p < 1e-9"},
      {"constant", MakeRun(300, 1, Vmem([](double, Noise&) { return 100 * kMiB; })), Metric::kVmem,
       Verdict::kFlat, "0 B over 3m59s, p = 0.5"},
      // A certain trend, but 956 KiB is under 5% of the median, 100 MiB + 718 KiB.
      {"a trend too small to count",
       MakeRun(300, 1, Vmem([](double t, Noise&) { return 100 * kMiB + 4 * kKiB * t; })),
       Metric::kVmem, Verdict::kFlat, "+956 KiB over 3m59s (under 5.04 MiB), p < 1e-9"},
      // 15 blocks before and 15 after: S = 225, V = (30·29·65 - 2·15·14·35) / 18 = 2325.
      {"a step in the middle", MakeRun(300, 1, Vmem([](double t, Noise&) {
                                         return 100 * kMiB + (t >= 180 ? 50 * kMiB : 0);
                                       })),
       Metric::kVmem, Verdict::kGrewThenFlat, "+50.0 MiB over 3m59s, last half 0 B/h, p = 1.7e-06"},
      // 22 blocks before and 8 after: most slopes are 0, S = 176, V = 1818.67.
      {"a late step", MakeRun(300, 1, Vmem([](double t, Noise&) {
                                return 100 * kMiB + (t >= 236 ? 50 * kMiB : 0);
                              })),
       Metric::kVmem, Verdict::kGrewThenFlat, "+50.0 MiB over 3m59s, no steady slope, p = 2e-05"},
      {"falling",
       MakeRun(300, 1, Vmem([](double t, Noise&) { return 200 * kMiB - 64 * kKiB * t; })),
       Metric::kVmem, Verdict::kFlat, "-14.9 MiB over 3m59s, p = 1"},
      // Every 5 s for 150 s: 25 samples after the warm-up, one thread more each.
      {"a thread leak", MakeRun(31, 5, Threads([](double t) { return 10 + t / 5; })),
       Metric::kThreads, Verdict::kGrows, "+24 threads over 2m0s, +720 threads/h, p < 1e-9"},
      // 11 blocks of 12 threads, 19 of 13: S = 209, V = (56550 - 11·10·27 - 19·18·43) / 18.
      {"one thread more", MakeRun(300, 1, Threads([](double t) { return t < 150 ? 12 : 13; })),
       Metric::kThreads, Verdict::kFlat, "0 threads over 3m59s (under 2 threads), p = 3.8e-06"},
      // 8 samples: the warm-up of 1.4 s leaves 6.
      {"a run of 8 samples", MakeRun(8, 1, Vmem([](double, Noise&) { return 100 * kMiB; })),
       Metric::kVmem, Verdict::kInconclusive, "only 6 samples after the warm-up"},
      // 100 samples at 100 ms: 80 after the warm-up, over 7.9 s.
      {"a run of 10 s", MakeRun(100, 0.1, Vmem([](double, Noise&) { return 100 * kMiB; })),
       Metric::kVmem, Verdict::kInconclusive, "only 8s after the warm-up"},
      {"a run of one sample", MakeRun(1, 1, Vmem([](double, Noise&) { return 100 * kMiB; })),
       Metric::kVmem, Verdict::kInconclusive, "only 1 sample after the warm-up"},
      {"no values at all",
       MakeRun(300, 1,
               [](double, Noise&) {
                 return Values{150 * kMiB, std::nullopt, 12.0};
               }),
       Metric::kVmem, Verdict::kInconclusive, "no values"},
      // The values end before the warm-up does.
      {"no values after the warm-up",
       MakeRun(300, 1,
               [](double t, Noise&) {
                 return Values{150 * kMiB, t < 30 ? std::optional<double>(kMiB) : std::nullopt,
                               12.0};
               }),
       Metric::kVmem, Verdict::kInconclusive, "no samples after the warm-up"},
  };
  for (const Case& c : cases) {
    const RunSummary summary = Summarise(c.run, AnalysisOptions());
    const MetricSummary& figures = summary[c.metric];
    EXPECT_EQ(VerdictName(figures.verdict), std::string(VerdictName(c.verdict))) << c.name;
    EXPECT_EQ(figures.evidence, c.evidence) << c.name;
    if (c.verdict == Verdict::kInconclusive) {
      EXPECT_TRUE(std::isnan(figures.slopePerHour) && std::isnan(figures.p)) << c.name;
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
  // A judged metric without values makes the run inconclusive.
  EXPECT_EQ(summary.verdict, Verdict::kInconclusive);
  EXPECT_EQ(summary.evidence, "vmem: no values");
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
  EXPECT_EQ(summary.evidence, "vmem: +14.9 MiB over 3m59s, +225 MiB/h, p < 1e-9");
}

TEST(SummariseTest, PHasThreeSignificantDigits) {
  // The step in the middle, whose p is 1.695910695412552e-06: its last digits depend on the C
  // library's erfc, the first three do not.
  const RunSummary summary = Summarise(MakeRun(300, 1, Vmem([](double t, Noise&) {
                                                 return 100 * kMiB + (t >= 180 ? 50 * kMiB : 0);
                                               })),
                                       AnalysisOptions());
  EXPECT_EQ(summary[Metric::kVmem].p, 1.70e-06);
}

TEST(SummariseTest, VerdictOnNoisyRuns) {
  // Each shape under 20 seeds: the verdict must not hang on one lucky draw of the noise.
  struct Case {
    const char* name;
    int count;
    Shape shape;
    Verdict vmem;
    Verdict threads;
  };
  const Case cases[] = {
      // 30 MiB over 500 s under noise of 8 MiB: invisible sample to sample.
      {"a steady leak under noise", 500, Vmem([](double t, Noise& n) {
         return 200 * kMiB + 30 * kMiB * t / 500 + 8 * kMiB * n.Normal();
       }),
       Verdict::kGrows, Verdict::kFlat},
      {"flat noise", 500, Vmem([](double, Noise& n) { return 200 * kMiB + 8 * kMiB * n.Normal(); }),
       Verdict::kFlat, Verdict::kFlat},
      // Allocations of up to 40 MiB that are freed again at once, on 1 sample in 20.
      {"flat with spikes", 300, Vmem([](double, Noise& n) {
         return 200 * kMiB + kMiB * n.Normal() + (n.Uniform() < 0.05 ? 40 * kMiB * n.Uniform() : 0);
       }),
       Verdict::kFlat, Verdict::kFlat},
      // Up from 100 MiB to 200 MiB in the first 2 minutes, beyond the warm-up's 1 minute.
      {"a warm-up ramp, then flat", 300, Vmem([](double t, Noise& n) {
         return 100 * kMiB + 100 * kMiB * std::min(t / 120, 1.0) + kMiB * n.Normal();
       }),
       Verdict::kGrewThenFlat, Verdict::kFlat},
      {"a one-time step", 300, Vmem([](double t, Noise& n) {
         return 200 * kMiB + (t >= 180 ? 50 * kMiB : 0) + kMiB * n.Normal();
       }),
       Verdict::kGrewThenFlat, Verdict::kFlat},
      {"a thread leak", 150,
       [](double t, Noise& n) {
         return Values{150 * kMiB, 200 * kMiB + kMiB * n.Normal(), 10 + std::floor(t / 20)};
       },
       Verdict::kFlat, Verdict::kGrows},
      // A pool that comes and goes between 10 and 13 threads.
      {"a busy thread pool", 300,
       [](double, Noise& n) {
         return Values{150 * kMiB, 200 * kMiB, 10 + std::floor(4 * n.Uniform())};
       },
       Verdict::kFlat, Verdict::kFlat},
      // A third of the fields empty and nothing at all for a minute in the middle.
      {"a leak with empty fields and a gap", 400,
       [](double t, Noise& n) {
         const bool empty = n.Uniform() < 0.3 || (t >= 150 && t < 210);
         const double vmem = 200 * kMiB + 30 * kMiB * t / 400 + 2 * kMiB * n.Normal();
         return Values{150 * kMiB, empty ? std::nullopt : std::optional<double>(vmem), 12.0};
       },
       Verdict::kGrows, Verdict::kFlat},
  };
  for (const Case& c : cases) {
    for (uint64_t seed = 1; seed <= 20; ++seed) {
      const RunSummary summary = Summarise(MakeRun(c.count, 1, c.shape, seed), AnalysisOptions());
      const std::string where = std::string(c.name) + ", seed " + std::to_string(seed);
      EXPECT_EQ(VerdictName(summary[Metric::kVmem].verdict), std::string(VerdictName(c.vmem)))
          << where << ": " << summary[Metric::kVmem].evidence;
      EXPECT_EQ(VerdictName(summary[Metric::kThreads].verdict), std::string(VerdictName(c.threads)))
          << where << ": " << summary[Metric::kThreads].evidence;
      EXPECT_EQ(summary.verdict, std::max(c.vmem, c.threads)) << where;
    }
  }
}

TEST(SummariseTest, FlatNoiseRarelyGrows) {
  // 2,000 runs that do not grow, of many lengths, paces, sizes and kinds of noise. A trend test
  // at p < 0.01 alone calls about 1% of them a trend; the least growth keeps "grows" rarer.
  Noise pick(20261222);
  int grows = 0;
  int growsOnTheTestAlone = 0;
  const int runs = 2000;
  for (int i = 0; i < runs; ++i) {
    const int count = 20 + static_cast<int>(pick.Uniform() * 480);
    const double intervalS = 0.25 + pick.Uniform() * 4.75;
    const double base = (10 + pick.Uniform() * 990) * kMiB;
    const double spread = base * (0.001 + pick.Uniform() * 0.05);
    const int kind = static_cast<int>(pick.Uniform() * 4);
    double carried = 0;  // for noise that remembers its last value
    const Shape shape = [=, &carried](double, Noise& n) mutable {
      double noise = n.Normal();
      if (kind == 1) {
        noise = n.Uniform() < 0.05 ? 10 * n.Uniform() : 0.3 * noise;  // spikes
      }
      if (kind == 2) {
        noise = carried = 0.5 * carried + noise;  // drifting
      }
      if (kind == 3) {
        noise = std::round(noise * 4) / 4;  // coarse
      }
      const double threads = 12 + std::floor(3 * n.Uniform());
      return Values{base, base + spread * noise, threads};
    };
    const ::Run run = MakeRun(count, intervalS, shape, static_cast<uint64_t>(i) + 1);
    const RunSummary summary = Summarise(run, AnalysisOptions());
    grows += summary.verdict == Verdict::kGrows;
    AnalysisOptions anyGrowth;
    anyGrowth.minGrowthBytes = 0;
    growsOnTheTestAlone += Summarise(run, anyGrowth).verdict == Verdict::kGrows;
  }
  EXPECT_LE(grows, runs / 100);
  EXPECT_LE(growsOnTheTestAlone, runs / 100);
}

TEST(SummariseTest, Options) {
  // Up from 100 MiB to 200 MiB in the first 2 minutes of 5.
  const ::Run rampThenFlat = MakeRun(300, 1, Vmem([](double t, Noise&) {
                                       return 100 * kMiB + 100 * kMiB * std::min(t / 120, 1.0);
                                     }));
  // 4 MiB over the 4 minutes after the warm-up, on 100 MiB.
  const ::Run smallLeak = MakeRun(
      300, 1, Vmem([](double t, Noise&) { return 100 * kMiB + 4 * kMiB * (t - 60) / 240; }));
  // Threads from 10 to 17 over 2m30s; memory leaks, vmem does not.
  const ::Run threadLeak = MakeRun(151, 1, [](double t, Noise&) {
    return Values{100 * kMiB + 256 * kKiB * t, 200 * kMiB, 10 + std::floor(t / 20)};
  });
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
      // 8 blocks on the ramp, 22 level: S = 28 + 8·22, V = (56550 - 22·21·49) / 18.
      {"default warm-up: the end of the ramp is judged",
       rampThenFlat,
       AnalysisOptions(),
       Verdict::kGrewThenFlat,
       {},
       "vmem: +47.1 MiB over 3m59s, no steady slope, p = 1.5e-06"},
      {"--warmup 2m leaves the ramp out",
       rampThenFlat,
       Warmup(0.2, 120),
       Verdict::kFlat,
       {},
       "vmem: 0 B over 2m59s, p = 0.5"},
      {"--warmup 40% leaves the ramp out",
       rampThenFlat,
       Warmup(0.4, -1),
       Verdict::kFlat,
       {},
       "vmem: 0 B over 2m59s, p = 0.5"},
      // 12 blocks on the ramp, 18 level: S = 66 + 12·18, V = (56550 - 18·17·41) / 18.
      {"--warmup 0 judges all of it",
       rampThenFlat,
       Warmup(0.2, 0),
       Verdict::kGrewThenFlat,
       {},
       "vmem: +96.2 MiB over 4m59s, last half 0 B/h, p = 6.6e-09"},
      {"--warmup longer than the run",
       rampThenFlat,
       Warmup(0.2, 3600),
       Verdict::kInconclusive,
       {},
       "vmem: no samples after the warm-up"},
      {"default least growth: 5% of the median",
       smallLeak,
       AnalysisOptions(),
       Verdict::kFlat,
       {},
       "vmem: +3.98 MiB over 3m59s (under 5.10 MiB), p < 1e-9"},
      {"--min-growth 2MiB",
       smallLeak,
       MinGrowth(2 * kMiB, -1),
       Verdict::kGrows,
       {Metric::kVmem},
       "vmem: +3.98 MiB over 3m59s, +60.0 MiB/h, p < 1e-9"},
      {"--min-growth 8MiB",
       smallLeak,
       MinGrowth(8 * kMiB, -1),
       Verdict::kFlat,
       {},
       "vmem: +3.98 MiB over 3m59s (under 8.00 MiB), p < 1e-9"},
      {"--min-growth 1%, without the 1 MiB floor",
       smallLeak,
       MinGrowth(-1, 0.01),
       Verdict::kGrows,
       {Metric::kVmem},
       "vmem: +3.98 MiB over 3m59s, +60.0 MiB/h, p < 1e-9"},
      {"--min-growth SIZE wins over PERCENT",
       smallLeak,
       MinGrowth(8 * kMiB, 0.01),
       Verdict::kFlat,
       {},
       "vmem: +3.98 MiB over 3m59s (under 8.00 MiB), p < 1e-9"},
      {"--min-growth 0 still needs a rise",
       rampThenFlat,
       [&] {
         AnalysisOptions options = MinGrowth(0, -1);
         options.warmupSeconds = 120;
         return options;
       }(),
       Verdict::kFlat,
       {},
       "vmem: 0 B over 2m59s, p = 0.5"},
      {"default metrics: vmem and threads",
       threadLeak,
       AnalysisOptions(),
       Verdict::kGrows,
       {Metric::kThreads},
       "threads: +6 threads over 2m0s, +180 threads/h, p < 1e-9"},
      {"--metric vmem",
       threadLeak,
       Judging(false, true, false),
       Verdict::kFlat,
       {},
       "vmem: 0 B over 2m0s, p = 0.5"},
      {"--metric mem,vmem,threads",
       threadLeak,
       Judging(true, true, true),
       Verdict::kGrows,
       {Metric::kMem, Metric::kThreads},
       "mem: +30.0 MiB over 2m0s, +900 MiB/h, p < 1e-9"},
      {"no metric judged",
       threadLeak,
       Judging(false, false, false),
       Verdict::kInconclusive,
       {},
       "no metric judged"},
  };
  for (const Case& c : cases) {
    const RunSummary summary = Summarise(c.run, c.options);
    EXPECT_EQ(VerdictName(summary.verdict), std::string(VerdictName(c.verdict))) << c.name;
    EXPECT_EQ(summary.grows, c.grows) << c.name;
    EXPECT_EQ(summary.evidence, c.evidence) << c.name;
  }
}

}  // namespace
