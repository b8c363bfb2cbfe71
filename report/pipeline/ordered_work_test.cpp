/*
 * Drives OrderedWork with real threads through a full run, a throwing job and destruction without
 * Finish. Uneven job lengths give later jobs the chance to finish first, so the order seen in the
 * second callback comes from the queue and not from luck.
 */
#include "report/pipeline/ordered_work.h"

#include <gtest/gtest.h>

#include <atomic>
#include <stdexcept>
#include <thread>
#include <vector>

namespace {

struct Job {
  int number = 0;
  long result = 0;
};

// Work that takes longer for some jobs than for others, so that they finish out of order.
long Busy(int number) {
  // Number 5 skips the loop and returns 5 at once, while number 4 goes round 80000 times.
  long sum = 0;
  for (int i = 0; i < (number % 5) * 20000; ++i) {
    sum += i % 7;
  }
  return sum + number;
}

TEST(OrderedWorkTest, HandsOnEveryJobInOrderOnOneThread) {
  for (int workers : {1, 3}) {
    // These need no lock: only the handing thread touches them until Finish returns. The counters
    // below are atomic because the workers read them meanwhile.
    std::vector<int> order;
    bool results = true;
    bool oneThread = true;
    std::thread::id handing;
    std::atomic<int> added{0};
    std::atomic<int> handedOn{0};
    std::atomic<int> mostInFlight{0};
    {
      OrderedWork<Job> work(
          workers, 4,
          [&](Job& job) {
            int inFlight = added - handedOn;
            mostInFlight = std::max(mostInFlight.load(), inFlight);
            job.result = Busy(job.number);
          },
          [&](Job& job) {
            if (order.empty()) {
              handing = std::this_thread::get_id();
            }
            oneThread &= std::this_thread::get_id() == handing;
            order.push_back(job.number);
            results &= job.result == Busy(job.number);
            ++handedOn;
          });
      for (int number = 1; number <= 200; ++number) {
        ++added;
        work.Add({number, 0});
      }
      work.Finish();
    }
    ASSERT_EQ(order.size(), 200u) << workers;
    for (int number = 1; number <= 200; ++number) {
      EXPECT_EQ(order[static_cast<size_t>(number - 1)], number);
    }
    EXPECT_TRUE(results);
    EXPECT_TRUE(oneThread);
    // Four in the queue, the one being handed on and the one being added.
    EXPECT_LE(mostInFlight, 6);
  }
}

TEST(OrderedWorkTest, AFailureReachesTheCaller) {
  for (bool inWork : {true, false}) {
    auto fail = [inWork](bool where, const Job& job) {
      if (where == inWork && job.number == 5) {
        throw std::runtime_error("failed");
      }
    };
    OrderedWork<Job> work(
        2, 3, [&](Job& job) { fail(true, job); }, [&](Job& job) { fail(false, job); });
    // The throw comes out of Add, not Finish: if work fails, job 5 stays queued with 6 and 7, so
    // Add of 8 throws at the latest; if the second callback fails, Add of 9 does.
    EXPECT_THROW(
        {
          for (int number = 1; number <= 100; ++number) {
            work.Add({number, 0});
          }
          work.Finish();
        },
        std::runtime_error)
        << inWork;
  }
}

// Passes when the destructor joins its threads without hanging, whether or not the two jobs were
// handed on.
TEST(OrderedWorkTest, EndsWithoutFinish) {
  OrderedWork<Job> work(
      2, 4, [](Job& job) { job.result = Busy(job.number); }, [](Job&) {});
  work.Add({1, 0});
  work.Add({2, 0});
}

}  // namespace
