// CPU per sample, in process: perfwatch's sampler and line writer against the floor loop, both
// watching this process and appending to a file in a temporary directory.

#include <fcntl.h>
#include <stdlib.h>
#include <unistd.h>

#include <benchmark/benchmark.h>

#include <cstdio>
#include <string>

#include "bench/floor_sample.h"
#include "log/performance_log.h"
#include "log/time_text.h"
#include "sampling/counter_sampler.h"
#include "sampling/run_clock.h"

namespace {

std::string TempFile(const char* name) {
  static std::string directory = [] {
    char pattern[] = "/tmp/perfwatch-bench-XXXXXX";
    return std::string(mkdtemp(pattern));
  }();
  std::string path = directory + "/" + name;
  unlink(path.c_str());
  return path;
}

// This process's counter name: its comm, which is short enough not to be cut.
std::string OwnName() {
  char comm[64] = {};
  FILE* file = std::fopen("/proc/self/comm", "r");
  if (file != nullptr) {
    if (std::fgets(comm, sizeof comm, file) == nullptr) {
      comm[0] = '\0';
    }
    std::fclose(file);
  }
  std::string name(comm);
  if (!name.empty() && name.back() == '\n') {
    name.pop_back();
  }
  return name;
}

void BM_PerfwatchSample(benchmark::State& state) {
  std::string path = TempFile("perfwatch.csv");
  PerformanceLog log;
  if (!log.Open(path.c_str())) {
    state.SkipWithError("cannot open the log");
    return;
  }
  CounterSampler sampler(OwnName().c_str());
  char valuesText[kValuesTextSize];
  char timeText[kTimeTextSize];
  for (auto _ : state) {
    sampler.Sample(valuesText);
    FormatTimeText(SystemClock().LocalTimeOfDay(), timeText);
    log.WriteLine("%s,%s\r\n", timeText, valuesText);
  }
  if (valuesText[0] == ',') {
    state.SkipWithError("the sampler read nothing");
  }
}
BENCHMARK(BM_PerfwatchSample);

void BM_FloorSample(benchmark::State& state) {
  std::string path = TempFile("floor.csv");
  int out = open(path.c_str(), O_WRONLY | O_APPEND | O_CREAT, 0644);
  pid_t self = getpid();
  for (auto _ : state) {
    floor_sample::SampleOnce(self, out);
  }
  close(out);
}
BENCHMARK(BM_FloorSample);

}  // namespace

BENCHMARK_MAIN();
