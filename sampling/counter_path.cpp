#include "sampling/counter_path.h"

#include <cstring>

namespace {

constexpr char kPrefix[] = "\\Process(";
constexpr size_t kPrefixSize = sizeof kPrefix - 1;

struct NamedCounter {
  const char* name;
  CounterKind kind;
};

constexpr NamedCounter kCounters[] = {
    {"Working Set", CounterKind::kWorkingSet},
    {"Private Bytes", CounterKind::kPrivateBytes},
    {"Thread Count", CounterKind::kThreadCount},
};

}  // namespace

bool ParseCounterPath(const char* path, CounterPath* parsed) {
  if (std::strncmp(path, kPrefix, kPrefixSize) != 0) {
    return false;
  }
  const char* instance = path + kPrefixSize;
  const char* separator = nullptr;
  for (const char* at = std::strstr(instance, ")\\"); at != nullptr;
       at = std::strstr(at + 1, ")\\")) {
    separator = at;
  }
  if (separator == nullptr || separator == instance) {
    return false;
  }
  const char* counter = separator + 2;
  for (const NamedCounter& named : kCounters) {
    if (std::strcmp(counter, named.name) == 0) {
      parsed->instance = instance;
      parsed->instanceSize = static_cast<size_t>(separator - instance);
      parsed->kind = named.kind;
      return true;
    }
  }
  return false;
}

InstanceName SplitInstanceName(const char* instance, size_t size) {
  InstanceName split{instance, size, 0};
  size_t digits = 0;
  while (digits < size && instance[size - 1 - digits] >= '0' &&
         instance[size - 1 - digits] <= '9') {
    ++digits;
  }
  if (digits == 0 || digits == size || instance[size - 1 - digits] != '#') {
    return split;
  }
  uint64_t index = 0;
  for (size_t i = size - digits; i < size; ++i) {
    index = index * 10u + static_cast<uint64_t>(instance[i] - '0');
    if (index >= UINT32_MAX) {
      index = UINT32_MAX;
      break;
    }
  }
  split.baseSize = size - digits - 1;
  split.index = static_cast<uint32_t>(index);
  return split;
}
