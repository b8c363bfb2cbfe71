#pragma once

#include <atomic>

#include "sampling/counter_query.h"
#include "sampling/run_notices.h"

// What a run has seen of the process behind its name. It tells the user when another process
// answers for the name than at the sample before (the one before ended, or the numbering moved),
// and at the end when no sample found one, so that a script can tell a wrong name from a process
// that ended, and a jump in the values from a leak.
class ProcessSightings {
 public:
  ProcessSightings(const char* name, RunNotices& runNotices)
      : processName(name), notices(runNotices) {}

  // After each sample, whose line carries timeText: the process that answered (id 0: none), or
  // told false where the counter service does not tell. The first process found needs no word.
  void Note(bool told, const CounterProcess& process, const char* timeText);

  // At the end of the run, early or not, from any thread; tells at most once.
  void End();

 private:
  const char* processName;
  RunNotices& notices;
  CounterProcess last;
  // Read by End, which may run on another thread while a sample is under way.
  std::atomic<bool> known{false};
  std::atomic<bool> found{false};
  std::atomic<bool> ended{false};
};
