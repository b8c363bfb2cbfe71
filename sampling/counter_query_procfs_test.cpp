#include <gtest/gtest.h>

#include <cstdint>
#include <memory>
#include <optional>
#include <string>

#include "sampling/counter_query.h"
#include "testing/child_process_posix.h"
#include "testing/temp_dir.h"

namespace {

using testing_support::ChildProcess;
using testing_support::UniqueName;

constexpr int64_t kMiB = int64_t{1} << 20;

std::unique_ptr<ChildProcess> StartChild(const std::string& name, int threads, int mebibytes) {
  auto child = testing_support::StartTestChild(name, threads, mebibytes);
  EXPECT_TRUE(child->started());
  return child;
}

struct Reading {
  std::optional<int64_t> workingSet;
  std::optional<int64_t> privateBytes;
  std::optional<int64_t> threadCount;
};

// The three counters of one instance in one query.
class ProcessCounters {
 public:
  explicit ProcessCounters(const std::string& instance) : query_(OpenCounterQuery()) {
    const char* names[] = {"Working Set", "Private Bytes", "Thread Count"};
    for (int i = 0; i < 3; ++i) {
      std::string path = "\\Process(" + instance + ")\\" + names[i];
      EXPECT_TRUE(AddCounter(query_, path.c_str(), &counters_[i])) << path;
    }
  }
  ~ProcessCounters() { CloseCounterQuery(query_); }

  Reading Collect() {
    EXPECT_TRUE(CollectCounterData(query_));
    Reading reading;
    std::optional<int64_t>* fields[] = {&reading.workingSet, &reading.privateBytes,
                                        &reading.threadCount};
    for (int i = 0; i < 3; ++i) {
      int64_t value = 0;
      if (ReadCounterValue(counters_[i], &value)) {
        *fields[i] = value;
      }
    }
    return reading;
  }

 private:
  CounterQuery* query_;
  Counter* counters_[3] = {};
};

std::optional<int64_t> Threads(const std::string& instance) {
  return ProcessCounters(instance).Collect().threadCount;
}

TEST(ProcfsCountersTest, ReadsAKnownProcess) {
  std::string name = UniqueName("known");
  auto child = StartChild(name, 4, 64);
  Reading reading = ProcessCounters(name).Collect();
  EXPECT_EQ(reading.threadCount, 4);
  ASSERT_TRUE(reading.workingSet && reading.privateBytes);
  EXPECT_GE(*reading.workingSet, 64 * kMiB);
  EXPECT_GE(*reading.privateBytes, 64 * kMiB);
  // The threads' stacks count as private too, but nothing near another 64 MiB.
  EXPECT_LT(*reading.privateBytes, 64 * kMiB + 64 * kMiB);
}

TEST(ProcfsCountersTest, WorkingSetPastTwoGibibytesIsNotWrapped) {
  std::string name = UniqueName("large");
  auto child = StartChild(name, 1, 2200);
  Reading reading = ProcessCounters(name).Collect();
  ASSERT_TRUE(reading.workingSet);
  EXPECT_GE(*reading.workingSet, 2200 * kMiB);
  EXPECT_GE(*reading.privateBytes, 2200 * kMiB);
}

TEST(ProcfsCountersTest, NumbersProcessesOfOneNameByAge) {
  std::string name = UniqueName("numbered");
  auto oldest = StartChild(name, 2, 0);
  auto younger = StartChild(name, 3, 0);
  ProcessCounters first(name);
  ProcessCounters second(name + "#1");
  ProcessCounters third(name + "#2");
  EXPECT_EQ(first.Collect().threadCount, 2);
  EXPECT_EQ(second.Collect().threadCount, 3);
  EXPECT_EQ(third.Collect().threadCount, std::nullopt);

  // The oldest ends mid-run: while it is a zombie, and after, the next one takes its name.
  oldest->Stop();
  oldest->WaitUntilEnded();
  Reading afterEnd = first.Collect();
  EXPECT_EQ(afterEnd.threadCount, 3);
  EXPECT_EQ(second.Collect().threadCount, std::nullopt);
  oldest->Reap();

  // One that starts later comes last.
  auto newest = StartChild(name, 5, 0);
  EXPECT_EQ(first.Collect().threadCount, 3);
  EXPECT_EQ(second.Collect().threadCount, 5);
}

TEST(ProcfsCountersTest, EndedProcessLeavesEveryFieldEmpty) {
  std::string name = UniqueName("ending");
  auto child = StartChild(name, 2, 8);
  ProcessCounters counters(name);
  EXPECT_EQ(counters.Collect().threadCount, 2);

  child->Stop();
  child->WaitUntilEnded();  // a zombie now
  Reading zombie = counters.Collect();
  EXPECT_FALSE(zombie.workingSet || zombie.privateBytes || zombie.threadCount);
  child->Reap();
  Reading gone = counters.Collect();
  EXPECT_FALSE(gone.workingSet || gone.privateBytes || gone.threadCount);

  // Started again under the same name: found at the next collection.
  auto again = StartChild(name, 6, 0);
  EXPECT_EQ(counters.Collect().threadCount, 6);
}

TEST(ProcfsCountersTest, FindsAProcessThatStartsLater) {
  std::string name = UniqueName("later");
  ProcessCounters counters(name);
  EXPECT_EQ(counters.Collect().threadCount, std::nullopt);
  auto child = StartChild(name, 3, 0);
  EXPECT_EQ(counters.Collect().threadCount, 3);
}

TEST(ProcfsCountersTest, KernelCutNameIsNotTheName) {
  // Through a link of its own, so that the cut name is this test's alone: another test's child,
  // in the middle of its exec, briefly has the name "perfwatch-test-".
  testing_support::TempDir dir;
  std::string name = "pwcut" + std::to_string(getpid()) + "-of-a-long-name";
  std::string link = dir.File(name);
  ASSERT_EQ(symlink(PERFWATCH_TEST_CHILD, link.c_str()), 0);
  ChildProcess child(link, {link, "2", "0"});
  ASSERT_TRUE(child.started());
  EXPECT_EQ(Threads(name), 2);
  EXPECT_EQ(Threads(name.substr(0, 15)), std::nullopt);
  EXPECT_EQ(Threads(name.substr(0, name.size() - 1)), std::nullopt);
}

TEST(ProcfsCountersTest, ShortNameIsTheCommName) {
  std::string name = "pw-" + std::to_string(getpid());
  ChildProcess child(PERFWATCH_TEST_CHILD, {"perfwatch-test-child", "2", "0", name});
  ASSERT_TRUE(child.started());
  EXPECT_EQ(Threads(name), 2);
}

TEST(ProcfsCountersTest, InstanceIsOnlyEverComparedWithNames) {
  std::string name = UniqueName("paths");
  auto child = StartChild(name, 2, 0);
  const std::string instances[] = {std::to_string(child->pid()),
                                   "../" + std::to_string(child->pid()),
                                   "self",
                                   "1/../..",
                                   "../x",
                                   "/proc/self",
                                   name + "/..",
                                   "*"};
  for (const std::string& instance : instances) {
    SCOPED_TRACE(instance);
    EXPECT_EQ(Threads(instance), std::nullopt);
  }
}

TEST(ProcfsCountersTest, RefusesOtherCounters) {
  CounterQuery* query = OpenCounterQuery();
  ASSERT_NE(query, nullptr);
  Counter* counter = nullptr;
  for (const char* path : {"\\Process(x)\\Handle Count", "\\Processor(_Total)\\% Processor Time",
                           "\\Process()\\Thread Count", "/proc/1/status"}) {
    EXPECT_FALSE(AddCounter(query, path, &counter)) << path;
  }
  EXPECT_EQ(counter, nullptr);
  CloseCounterQuery(query);
}

}  // namespace
