/*
 * Keeps the vectors of finished runs for later ones, and holds the reader back while handed-on
 * runs take up the budget; each class guards its counts with its own mutex.
 */
#include "report/pipeline/sample_memory.h"

#include <utility>

void SamplePool::Give(std::vector<Sample>&& samples) {
  std::lock_guard<std::mutex> lock(mutex);
  // Capacity is counted, not size, since that is the memory held; a vector that does not fit stays
  // with the caller, unmoved.
  if (kept.size() < kKept && samples.capacity() > 0 &&
      keptSamples + samples.capacity() <= kKeptSamples) {
    keptSamples += samples.capacity();
    kept.push_back(std::move(samples));
  }
}

void SamplePool::Take(std::vector<std::vector<Sample>>& into, size_t count) {
  std::lock_guard<std::mutex> lock(mutex);
  for (; count > 0 && !kept.empty(); --count) {
    keptSamples -= kept.back().capacity();
    into.push_back(std::move(kept.back()));
    kept.pop_back();
  }
}

void SampleBudget::WaitForRoom(size_t reading) {
  std::unique_lock<std::mutex> lock(mutex);
  room.wait(lock, [&] { return cancelled || handedOn == 0 || handedOn + reading <= budget; });
}

void SampleBudget::HandOn(size_t samples) {
  std::lock_guard<std::mutex> lock(mutex);
  // No notify here: a higher count can end no wait.
  handedOn += samples;
}

void SampleBudget::GiveBack(size_t samples) {
  {
    std::lock_guard<std::mutex> lock(mutex);
    handedOn -= samples;
  }
  room.notify_all();
}

void SampleBudget::Cancel() {
  {
    std::lock_guard<std::mutex> lock(mutex);
    cancelled = true;
  }
  room.notify_all();
}
