// libFuzzer target: counter paths and instance names.

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>

#include "sampling/counter_path.h"
#include "testing/fuzz_check.h"

namespace {

const char* CounterName(CounterKind kind) {
  switch (kind) {
    case CounterKind::kWorkingSet:
      return "Working Set";
    case CounterKind::kPrivateBytes:
      return "Private Bytes";
    case CounterKind::kThreadCount:
      return "Thread Count";
  }
  return "";
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  char* path = static_cast<char*>(std::malloc(size + 1));
  std::memcpy(path, data, size);
  path[size] = '\0';
  size_t length = std::strlen(path);

  CounterPath parsed{};
  if (ParseCounterPath(path, &parsed)) {
    FUZZ_CHECK(parsed.instanceSize > 0);
    FUZZ_CHECK(parsed.instance >= path && parsed.instance + parsed.instanceSize <= path + length);
    std::string instance(parsed.instance, parsed.instanceSize);
    FUZZ_CHECK("\\Process(" + instance + ")\\" + CounterName(parsed.kind) == path);
  }

  // Any text as an instance name, without a NUL at its end.
  InstanceName split = SplitInstanceName(reinterpret_cast<const char*>(data), size);
  FUZZ_CHECK(split.base == reinterpret_cast<const char*>(data) && split.baseSize <= size);
  if (split.baseSize < size) {
    FUZZ_CHECK(data[split.baseSize] == '#' && split.baseSize + 1 < size);
    for (size_t i = split.baseSize + 1; i < size; ++i) {
      FUZZ_CHECK(data[i] >= '0' && data[i] <= '9');
    }
  } else {
    FUZZ_CHECK(split.index == 0);
  }
  std::free(path);
  return 0;
}
