#pragma once

#include <array>
#include <cstdint>
#include <limits>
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

// What a metric is called, in every form: one table, so that no form names it otherwise.
struct MetricNames {
  const char* name;     // "mem": in the JSON, the CSV, the evidence and --metric
  const char* heading;  // "MEM": over its columns and rows in the tables
  const char* title;    // "MEM: working set": over its chart on the page
  const char* what;     // "Working set": what it measures, to begin a sentence
};
constexpr std::array<MetricNames, kMetricCount> kMetricNames = {{
    {"mem", "MEM", "MEM: working set", "Working set"},
    {"vmem", "VMEM", "VMEM: private bytes", "Private bytes"},
    {"threads", "threads", "Threads", "Thread count"},
}};
// The names of metric, its row of kMetricNames.
constexpr const MetricNames& NamesOf(Metric metric) {
  return kMetricNames[static_cast<size_t>(metric)];
}
// "mem", "vmem", "threads": the name by which the metric is known.
constexpr const char* MetricName(Metric metric) { return NamesOf(metric).name; }

// A value of a metric, or none where its field was empty: what std::optional<int64_t> says, in
// half its room, since a long run holds millions of samples. It converts to and from
// std::optional<int64_t>; INT64_MIN stands for none, so it is the one value that it cannot hold
// (the reader takes none below 0).
class MetricValue {
 public:
  // Implicit, as std::optional's own.
  constexpr MetricValue() = default;
  constexpr MetricValue(std::nullopt_t) {}
  constexpr MetricValue(int64_t value) : stored(value) {}
  constexpr MetricValue(const std::optional<int64_t>& value) : stored(value ? *value : kNone) {}

  constexpr bool has_value() const { return stored != kNone; }
  constexpr explicit operator bool() const { return has_value(); }
  // The value; only where there is one.
  constexpr int64_t operator*() const { return stored; }
  constexpr operator std::optional<int64_t>() const {
    return has_value() ? std::optional<int64_t>(stored) : std::nullopt;
  }
  friend constexpr bool operator==(MetricValue a, MetricValue b) { return a.stored == b.stored; }
  friend constexpr bool operator!=(MetricValue a, MetricValue b) { return a.stored != b.stored; }

 private:
  static constexpr int64_t kNone = std::numeric_limits<int64_t>::min();
  int64_t stored = kNone;
};

// One line of a run.
struct Sample {
  // Seconds since the run's first line: unwrapped across midnight, and with the lines that share
  // a second spread evenly across it.
  double elapsedS = 0;
  // Bytes for kMem and kVmem, a count for kThreads; indexed by Metric. None where the field was
  // empty.
  std::array<MetricValue, kMetricCount> values;

  std::optional<int64_t> operator[](Metric metric) const {
    return values[static_cast<size_t>(metric)];
  }
};
// What the README promises a long run needs per sample rests on this.
static_assert(sizeof(Sample) == 32, "a sample is held by the million");

// One run: the lines from one start to the next, in file order.
struct Run {
  std::string file;   // as named on the command line, made valid UTF-8 (ToUtf8Text)
  int index = 0;      // 1-based, counted across all the files read
  std::string label;  // the run's comment as UTF-8; empty when it has none
  std::string start;  // the time text of its first line, e.g. "02:03:04 PM"
  std::vector<Sample> samples;
};
