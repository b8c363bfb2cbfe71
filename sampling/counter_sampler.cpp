#include "sampling/counter_sampler.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace {

// In the order of the log's columns MEM, VMEM and TREADS.
constexpr const char* kCounterNames[] = {"Working Set", "Private Bytes", "Thread Count"};

}  // namespace

char* AppendValueField(int64_t value, char* out) {
  char digits[20];
  int count = 0;
  // Negated as unsigned, so that INT64_MIN has a magnitude too.
  uint64_t magnitude = value < 0 ? 0u - static_cast<uint64_t>(value) : static_cast<uint64_t>(value);
  do {
    digits[count++] = static_cast<char>('0' + magnitude % 10u);
    magnitude /= 10u;
  } while (magnitude != 0);
  if (value < 0) {
    *out++ = '-';
  }
  while (count > 0) {
    *out++ = digits[--count];
  }
  *out++ = ',';
  return out;
}

CounterSampler::CounterSampler(const char* name) {
  // No name: no counters. A name that matches no process: counters that are never added.
  bool named = name != nullptr && *name != '\0';
  counterCount = name != nullptr && !named ? 0 : kCounterCount;
  if (named) {
    std::snprintf(processName, sizeof processName, "%s", name);
  }
  query = OpenCounterQuery();
  counters =
      static_cast<Counter**>(std::calloc(static_cast<size_t>(counterCount) + 1, sizeof *counters));
  for (int i = 0; named && counters != nullptr && i < counterCount; ++i) {
    std::snprintf(paths[i], sizeof paths[i], "\\Process(%s)\\%s", processName, kCounterNames[i]);
    // A counter that cannot be added stays null and reads as empty.
    AddCounter(query, paths[i], &counters[i]);
  }
  CollectCounterData(query);
}

CounterSampler::~CounterSampler() {
  CloseCounterQuery(query);
  std::free(counters);
}

void CounterSampler::Sample(char (&valuesText)[kValuesTextSize]) {
  CollectCounterData(query);
  char* out = valuesText;
  for (int i = 0; i < counterCount; ++i) {
    int64_t value = 0;
    if (counters != nullptr && ReadCounterValue(counters[i], &value) && value >= 0) {
      out = AppendValueField(value, out);
    } else {
      *out++ = ',';
    }
  }
  *out = '\0';
}

bool CounterSampler::SampledProcess(CounterProcess* process) const {
  if (counterCount == 0) {
    return false;
  }
  if (counters == nullptr || counters[0] == nullptr) {
    // Counters that were never added: a name that matches no process.
    *process = CounterProcess{};
    return true;
  }
  return ReadCounterProcess(counters[0], process);
}
