#pragma once

#include <cstdint>

#include "sampling/counter_query.h"
#include "sampling/run_settings.h"

// Room for valuesText and its NUL.
constexpr int kValuesTextSize = 256;

// Reads the working set, private bytes and thread count of one process through the counter
// service, and renders them as the middle of a log line.
class CounterSampler {
 public:
  // Sets up the three counters of the named process and collects once. processName null stands
  // for a name that matches no process: the counters then read nothing.
  explicit CounterSampler(const char* processName);
  ~CounterSampler();
  CounterSampler(const CounterSampler&) = delete;
  CounterSampler& operator=(const CounterSampler&) = delete;

  // Collects once and writes valuesText: "W,P,T," with the working set and private bytes in
  // bytes and the thread count, each value followed by its comma. A counter that could not be
  // read leaves its field empty, so the columns stay in place (",,," when nothing answers); so
  // does a reading below zero, which no size or count can be and the reader would not take.
  void Sample(char (&valuesText)[kValuesTextSize]);

  // The process whose values the last Sample rendered (id 0: none). false when the counter
  // service does not tell.
  bool SampledProcess(CounterProcess* process) const;

 private:
  static constexpr int kCounterCount = 3;
  static constexpr int kPathSize = 1024;

  CounterQuery* query = nullptr;
  Counter** counters = nullptr;  // one block, zero-filled, in path order
  int32_t counterCount = 0;
  char paths[kCounterCount][kPathSize] = {};
  char processName[kSettingsTextSize] = {};
};

// Writes value in decimal followed by a comma at out; returns the end. Needs 21 bytes.
char* AppendValueField(int64_t value, char* out);
