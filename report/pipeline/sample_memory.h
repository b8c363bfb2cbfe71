#pragma once

#include <condition_variable>
#include <cstddef>
#include <mutex>
#include <vector>

#include "report/run.h"

// The samples' memory between the steps of the flow: bounded, and used again.

// The memory of runs that are done with, for the parsing threads to use again: faulting fresh
// memory in for every run costs more than reading a short run. It keeps a bounded number of
// them, with room for a bounded number of samples in all, so that the memory of long runs goes
// back to the system and the pool never grows with the file.
class SamplePool {
 public:
  void Give(std::vector<Sample>&& samples);
  // Moves up to count kept ones to the end of into.
  void Take(std::vector<std::vector<Sample>>& into, size_t count);

 private:
  static constexpr size_t kKept = 256;
  static constexpr size_t kKeptSamples = size_t{1} << 18;  // 8 MiB
  std::mutex mutex;
  std::vector<std::vector<Sample>> kept;
  size_t keptSamples = 0;  // the room of those kept
};

// The samples of the runs between the reader and the forms, bounded, so that memory follows
// the longest run and never the number of runs: the reader waits for room before the run that it
// reads grows on. A run longer than the budget is read while no other is held.
class SampleBudget {
 public:
  explicit SampleBudget(size_t samples) : budget(samples) {}

  // Waits while runs that were handed on are held and, with the reading run's samples, pass the
  // budget. Returns at once after Cancel.
  void WaitForRoom(size_t reading);
  // The samples of runs handed on to the summaries, and of runs that the forms are done with.
  void HandOn(size_t samples);
  void GiveBack(size_t samples);
  // Ends every wait, for good: what gives back has failed.
  void Cancel();

 private:
  const size_t budget;
  std::mutex mutex;
  std::condition_variable room;
  size_t handedOn = 0;
  bool cancelled = false;
};
