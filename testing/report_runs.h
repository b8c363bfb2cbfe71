#pragma once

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
