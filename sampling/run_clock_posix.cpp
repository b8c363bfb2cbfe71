#include <time.h>

#include <cerrno>

#include "sampling/run_clock.h"

namespace {

class PosixClock final : public RunClock {
 public:
  void Pause(int32_t ms) override {
    if (ms <= 0) {
      return;
    }
    timespec remaining{ms / 1000, static_cast<long>(ms % 1000) * 1000000L};
    while (nanosleep(&remaining, &remaining) != 0 && errno == EINTR) {
    }
  }

  TimeOfDay LocalTimeOfDay() override {
    time_t now = time(nullptr);
    tm local{};
    localtime_r(&now, &local);
    return TimeOfDay{local.tm_hour, local.tm_min, local.tm_sec};
  }
};

PosixClock systemClock;

}  // namespace

RunClock& SystemClock() { return systemClock; }
