#pragma once

#include <cstdint>

// Capacity of the settings' text fields, the terminating NUL included.
constexpr int kSettingsTextSize = 256;

// The settings of one run. Complete before the worker starts; the worker only reads them.
struct RunSettings {
  // Counter instance name of the process to watch ("name" or "name#N"); empty when none was
  // named.
  char processName[kSettingsTextSize] = {};
  // Written at the end of the first line of the run; never holds a line break.
  char commentText[kSettingsTextSize] = {};
  // Pause after each sample but the first, in milliseconds, 100 to 60000.
  int32_t intervalMs = 1000;
  // Number of samples, and so of lines, 1 to 500.
  int32_t repeatCount = 5;
  // The name given was longer than processName holds. processName then keeps its first
  // bytes only so that it reads as "named", but the run must match no process with it.
  bool processNameTooLong = false;
};
