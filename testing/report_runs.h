#pragma once

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <functional>
#include <optional>
#include <random>
#include <sstream>
#include <string>

#include "report/run.h"

namespace testing_support {

// Random numbers that are the same on every standard library: std::mt19937_64 is specified to
// the bit, its distributions are not.
class Noise {
 public:
  explicit Noise(uint64_t seed) : engine(seed) {}
  double Uniform() { return static_cast<double>(engine() >> 11) * 0x1.0p-53; }
  double Normal() {
    constexpr double kPi = 3.14159265358979323846;
    const double radius = std::sqrt(-2 * std::log(1 - Uniform()));
    return radius * std::cos(2 * kPi * Uniform());
  }

 private:
  std::mt19937_64 engine;
};

// The values of one sample, in bytes and threads; an empty one is an empty field.
struct SampleValues {
  std::optional<double> mem;
  std::optional<double> vmem;
  std::optional<double> threads;
};
// The values at t seconds since the run's start.
using RunShape = std::function<SampleValues(double t, Noise& noise)>;

// A run of count samples, intervalS apart, whose values follow shape with noise from seed:
// memory rounded to whole pages as the kernel counts it, threads to whole ones. It is run 1 of
// "performance.csv", started at 02:03:04 PM, without a comment.
inline Run MakeRun(int count, double intervalS, const RunShape& shape, uint64_t seed = 1) {
  constexpr double kPage = 4096;
  Noise noise(seed);
  Run run;
  run.file = "performance.csv";
  run.index = 1;
  run.start = "02:03:04 PM";
  const auto Field = [](const std::optional<double>& value, double unit) {
    if (!value) {
      return std::optional<int64_t>();
    }
    return std::optional<int64_t>(static_cast<int64_t>(std::round(*value / unit)) *
                                  static_cast<int64_t>(unit));
  };
  for (int i = 0; i < count; ++i) {
    Sample sample;
    sample.elapsedS = i * intervalS;
    const SampleValues values = shape(sample.elapsedS, noise);
    sample.values = {Field(values.mem, kPage), Field(values.vmem, kPage), Field(values.threads, 1)};
    run.samples.push_back(sample);
  }
  return run;
}

// The kinds of FlatRun, in the order in which they are drawn: four of plain noise, without a
// trend, and two shapes that rise without leaking.
enum class FlatKind { kNormal, kSpikes, kDrifting, kCoarse, kSawtooth, kWarmup };
constexpr int kFlatKinds = 6;
inline const char* FlatKindName(FlatKind kind) {
  static const char* const names[kFlatKinds] = {"normal noise", "spikes",    "drifting noise",
                                                "coarse noise", "sawtooths", "warm-ups"};
  return names[static_cast<int>(kind)];
}

// A run that does not grow, as the flat-runs tests draw them.
struct FlatRun {
  Run run;
  FlatKind kind;
  double plannedS;  // its span, as its recorder planned it

  bool Trendless() const { return kind < FlatKind::kSawtooth; }
};

// A run that does not grow, of many lengths, paces and sizes, drawn with pick, its noise from
// seed: 20 to 500 samples 0.25 to 5 s apart, of 10 MiB to 1 GiB, with noise of four kinds
// (normal, spikes, drifting, coarse) up to 5% of the value, sawtooths of 4 to 12 teeth, or
// warm-ups that level off within the first 40% of the run; its threads between 12 and 14.
inline FlatRun DrawFlatRun(Noise& pick, uint64_t seed) {
  constexpr double kMiB = 1024.0 * 1024.0;
  const int count = 20 + static_cast<int>(pick.Uniform() * 480);
  const double intervalS = 0.25 + pick.Uniform() * 4.75;
  const double base = (10 + pick.Uniform() * 990) * kMiB;
  const double spread = base * (0.001 + pick.Uniform() * 0.05);
  const auto kind = static_cast<FlatKind>(static_cast<int>(pick.Uniform() * kFlatKinds));
  const double spanS = (count - 1) * intervalS;
  const double period = spanS / (4 + 8 * pick.Uniform());
  const double height = 1 + 19 * pick.Uniform();    // of a tooth or a warm-up, in spreads
  const double level = 0.1 + 0.3 * pick.Uniform();  // where a warm-up levels off
  double carried = 0;                               // for noise that remembers its last value
  const RunShape shape = [&](double t, Noise& n) {
    double noise = n.Normal();
    switch (kind) {
      case FlatKind::kNormal:
        break;
      case FlatKind::kSpikes:
        noise = n.Uniform() < 0.05 ? 10 * n.Uniform() : 0.3 * noise;
        break;
      case FlatKind::kDrifting:
        noise = carried = 0.5 * carried + noise;
        break;
      case FlatKind::kCoarse:
        noise = std::round(noise * 4) / 4;
        break;
      case FlatKind::kSawtooth:
        noise = height * std::fmod(t, period) / period + 0.3 * noise;
        break;
      case FlatKind::kWarmup:
        noise = height * std::min(t / (level * spanS), 1.0) + noise;
        break;
    }
    const double threads = 12 + std::floor(3 * n.Uniform());
    return SampleValues{base, base + spread * noise, threads};
  };
  return {MakeRun(count, intervalS, shape, seed), kind, spanS};
}

// A run as one line of text: run INDEX "LABEL" START | ELAPSED:MEM,VMEM,THREADS | ..., with "-"
// for an empty field.
inline std::string DescribeRun(const Run& run) {
  std::ostringstream text;
  text << "run " << run.index << " \"" << run.label << "\" " << run.start;
  for (const Sample& sample : run.samples) {
    text << " | " << sample.elapsedS << ":";
    for (size_t i = 0; i < sample.values.size(); ++i) {
      text << (i > 0 ? "," : "");
      if (sample.values[i]) {
        text << *sample.values[i];
      } else {
        text << "-";
      }
    }
  }
  return text.str();
}

}  // namespace testing_support
