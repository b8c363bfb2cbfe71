#pragma once

#include <algorithm>
#include <condition_variable>
#include <cstddef>
#include <deque>
#include <exception>
#include <functional>
#include <mutex>
#include <thread>
#include <utility>
#include <vector>

// Work done on several threads, and handed on in the order it came in: the report parses the
// pieces of a file and summarises its runs this way while the calling thread reads on. Each
// job goes through work on one of the worker threads, then through then, one job after the
// other in the order of Add, on a thread of its own. At most capacity jobs are in flight, so
// memory stays bounded.
template <typename Job>
class OrderedWork {
 public:
  OrderedWork(int workers, size_t jobsInFlight, std::function<void(Job&)> doWork,
              std::function<void(Job&)> thenDo)
      : capacity(std::max<size_t>(jobsInFlight, 1)),
        work(std::move(doWork)),
        then(std::move(thenDo)) {
    for (int i = 0; i < std::max(workers, 1); ++i) {
      threads.emplace_back([this] { Work(); });
    }
    threads.emplace_back([this] { HandOn(); });
  }
  // Ends the threads; jobs that were not handed on by then are dropped.
  ~OrderedWork() {
    {
      std::lock_guard<std::mutex> lock(mutex);
      stopping = true;
    }
    workToDo.notify_all();
    frontDone.notify_all();
    for (std::thread& thread : threads) {
      thread.join();
    }
  }
  OrderedWork(const OrderedWork&) = delete;
  OrderedWork& operator=(const OrderedWork&) = delete;

  // Takes the next job; waits while capacity jobs are in flight. Throws what work or then
  // threw, after which no job is handed on.
  void Add(Job job) {
    std::unique_lock<std::mutex> lock(mutex);
    roomLeft.wait(lock, [&] { return jobs.size() < capacity || failure; });
    if (failure) {
      std::rethrow_exception(failure);
    }
    jobs.push_back({std::move(job), false});
    workToDo.notify_one();
  }

  // Waits until every job has been handed on. Throws what work or then threw.
  void Finish() {
    std::unique_lock<std::mutex> lock(mutex);
    roomLeft.wait(lock, [&] { return (jobs.empty() && !handing) || failure; });
    if (failure) {
      std::rethrow_exception(failure);
    }
  }

 private:
  struct Entry {
    Job job;
    bool done;
  };

  void Work() {
    std::unique_lock<std::mutex> lock(mutex);
    for (;;) {
      workToDo.wait(lock, [&] { return taken < jobs.size() || stopping; });
      if (stopping) {
        return;
      }
      // A job stays put in the deque while it is worked on: only the front, once done, leaves.
      Entry& entry = jobs[taken++];
      lock.unlock();
      std::exception_ptr thrown;
      try {
        work(entry.job);
      } catch (...) {
        thrown = std::current_exception();
      }
      lock.lock();
      entry.done = true;
      if (thrown) {
        Fail(thrown);
      } else if (&entry == &jobs.front()) {
        frontDone.notify_one();
      }
    }
  }

  void HandOn() {
    std::unique_lock<std::mutex> lock(mutex);
    for (;;) {
      frontDone.wait(lock, [&] { return (!jobs.empty() && jobs.front().done) || stopping; });
      if (stopping || failure) {
        return;
      }
      Job job = std::move(jobs.front().job);
      jobs.pop_front();
      --taken;
      handing = true;
      lock.unlock();
      std::exception_ptr thrown;
      try {
        then(job);
      } catch (...) {
        thrown = std::current_exception();
      }
      lock.lock();
      handing = false;
      if (thrown) {
        Fail(thrown);
      }
      roomLeft.notify_one();
    }
  }

  // With the lock held.
  void Fail(std::exception_ptr thrown) {
    if (!failure) {
      failure = std::move(thrown);
    }
    roomLeft.notify_all();
  }

  const size_t capacity;
  const std::function<void(Job&)> work;
  const std::function<void(Job&)> then;

  std::mutex mutex;
  std::condition_variable workToDo;   // for the workers: a job to take
  std::condition_variable frontDone;  // for the handing thread: the first job is done
  std::condition_variable roomLeft;   // for Add and Finish: a job has been handed on
  std::deque<Entry> jobs;             // in the order of Add
  size_t taken = 0;                   // the jobs from the front on that a worker has taken
  bool handing = false;               // then is at work on a job that has left jobs
  bool stopping = false;
  std::exception_ptr failure;
  std::vector<std::thread> threads;
};
