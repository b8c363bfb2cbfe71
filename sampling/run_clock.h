#pragma once

#include <cstdint>

#include "log/time_text.h"

// What a run needs of time. Tests hand the run a clock that records the pauses and never
// sleeps.
class RunClock {
 public:
  virtual ~RunClock() = default;
  // Sleeps ms milliseconds, not less.
  virtual void Pause(int32_t ms) = 0;
  virtual TimeOfDay LocalTimeOfDay() = 0;
};

// The system's clock. Implemented by the platforms: run_clock_posix.cpp, run_clock_win32.cpp.
RunClock& SystemClock();
