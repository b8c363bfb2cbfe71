#include "sampling/counter_path.h"

#include <gtest/gtest.h>

#include <string>

namespace {

TEST(ParseCounterPathTest, ReadsTheThreeProcessCounters) {
  struct Case {
    const char* path;
    bool valid;
    const char* instance;
    CounterKind kind;
  };
  const Case cases[] = {
      {"\\Process(notepad)\\Working Set", true, "notepad", CounterKind::kWorkingSet},
      {"\\Process(notepad)\\Private Bytes", true, "notepad", CounterKind::kPrivateBytes},
      {"\\Process(notepad#2)\\Thread Count", true, "notepad#2", CounterKind::kThreadCount},
      {"\\Process(a)b)\\Thread Count", true, "a)b", CounterKind::kThreadCount},
      {"\\Process(../x)\\Thread Count", true, "../x", CounterKind::kThreadCount},
      {"\\Process()\\Thread Count", false, "", CounterKind::kThreadCount},
      {"\\Process(notepad)\\Handle Count", false, "", CounterKind::kThreadCount},
      {"\\Process(notepad)\\Thread Count\\x", false, "", CounterKind::kThreadCount},
      {"\\Process(notepad)\\thread count", false, "", CounterKind::kThreadCount},
      {"\\Processor(0)\\Thread Count", false, "", CounterKind::kThreadCount},
      {"\\Process(notepad\\Thread Count", false, "", CounterKind::kThreadCount},
      {"Process(notepad)\\Thread Count", false, "", CounterKind::kThreadCount},
      {"", false, "", CounterKind::kThreadCount},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.path);
    CounterPath parsed{};
    ASSERT_EQ(ParseCounterPath(c.path, &parsed), c.valid);
    if (c.valid) {
      EXPECT_EQ(std::string(parsed.instance, parsed.instanceSize), c.instance);
      EXPECT_EQ(parsed.kind, c.kind);
    }
  }
}

TEST(SplitInstanceNameTest, NumbersProcessesOfOneName) {
  struct Case {
    const char* instance;
    const char* base;
    uint32_t index;
  };
  const Case cases[] = {
      {"notepad", "notepad", 0},
      {"notepad#1", "notepad", 1},
      {"notepad#0", "notepad", 0},
      {"notepad#12", "notepad", 12},
      {"a#1#2", "a#1", 2},
      {"notepad#", "notepad#", 0},
      {"a#b", "a#b", 0},
      {"a#1b", "a#1b", 0},
      {"#3", "", 3},
      {"123", "123", 0},
      {"a#99999999999", "a", UINT32_MAX},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.instance);
    InstanceName split = SplitInstanceName(c.instance, std::string(c.instance).size());
    EXPECT_EQ(std::string(split.base, split.baseSize), c.base);
    EXPECT_EQ(split.index, c.index);
  }
}

}  // namespace
