#pragma once

#include <cstddef>
#include <cstdint>

// The three counters of a process that perfwatch reads.
enum class CounterKind { kWorkingSet, kPrivateBytes, kThreadCount };

struct CounterPath {
  const char* instance;  // points into the parsed path; not NUL-terminated
  size_t instanceSize;
  CounterKind kind;
};

// Reads a counter path of the form "\Process(INSTANCE)\COUNTER", COUNTER being "Working Set",
// "Private Bytes" or "Thread Count". The instance runs to the last ")\", so it may hold ')'.
// false for any other form, another counter or an empty instance.
bool ParseCounterPath(const char* path, CounterPath* parsed);

struct InstanceName {
  const char* base;  // points into the instance; not NUL-terminated
  size_t baseSize;
  // 0 for the oldest process of that name, 1 for the next, ...; UINT32_MAX for a number too
  // large to mean any process.
  uint32_t index;
};

// Splits an instance name as the counter service numbers processes of one name: "name" is the
// first, "name#1" the second, and so on. A '#' not followed by digits only is part of the name.
InstanceName SplitInstanceName(const char* instance, size_t size);
