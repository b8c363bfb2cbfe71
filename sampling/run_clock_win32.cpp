#include <windows.h>

#include "sampling/run_clock.h"

namespace {

class Win32Clock final : public RunClock {
 public:
  void Pause(int32_t ms) override {
    if (ms > 0) {
      Sleep(static_cast<DWORD>(ms));
    }
  }

  TimeOfDay LocalTimeOfDay() override {
    SYSTEMTIME now;
    GetLocalTime(&now);
    return TimeOfDay{now.wHour, now.wMinute, now.wSecond};
  }
};

Win32Clock systemClock;

}  // namespace

RunClock& SystemClock() { return systemClock; }
