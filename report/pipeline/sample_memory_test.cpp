#include "report/pipeline/sample_memory.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <thread>

namespace {

TEST(SampleMemoryTest, TheBudgetHoldsTheReaderBackWhileRunsHoldItsSamples) {
  SampleBudget budget(100);
  budget.WaitForRoom(1000);  // nothing handed on: a run longer than the budget is read alone
  budget.HandOn(60);
  budget.WaitForRoom(40);  // fits
  std::atomic<bool> waited{false};
  std::thread reader([&] {
    budget.WaitForRoom(41);
    waited = true;
  });
  std::this_thread::sleep_for(std::chrono::milliseconds(100));
  EXPECT_FALSE(waited);
  budget.GiveBack(60);
  reader.join();
  EXPECT_TRUE(waited);

  // A failure of the forms gives nothing back: the reader is let go.
  budget.HandOn(100);
  std::thread stuck([&] { budget.WaitForRoom(1); });
  budget.Cancel();
  stuck.join();
}

}  // namespace
