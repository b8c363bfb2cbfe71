#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

// The runs of a log as the reader hands them on: plain data, nothing of the file's format.

// The three series of a log, in the order of its columns MEM, VMEM and TREADS.
enum class Metric { kMem = 0, kVmem = 1, kThreads = 2 };
constexpr int kMetricCount = 3;
// Every metric, in that order: the order of the columns, of the JSON and of the charts.
constexpr std::array<Metric, kMetricCount> kMetrics = {Metric::kMem, Metric::kVmem,
                                                       Metric::kThreads};

// One line of a run. A value is absent where its field was empty.
struct Sample {
  // Seconds since the run's first line: unwrapped across midnight, and with the lines that share
  // a second spread evenly across it.
  double elapsedS = 0;
  // Bytes for kMem and kVmem, a count for kThreads; indexed by Metric.
  std::array<std::optional<int64_t>, kMetricCount> values;

  const std::optional<int64_t>& operator[](Metric metric) const {
    return values[static_cast<size_t>(metric)];
  }
};

// One run: the lines from one start to the next, in file order.
struct Run {
  std::string file;   // as named on the command line
  int index = 0;      // 1-based, counted across all the files read
  std::string label;  // the run's comment as UTF-8; empty when it has none
  std::string start;  // the time text of its first line, e.g. "02:03:04 PM"
  std::vector<Sample> samples;
};
