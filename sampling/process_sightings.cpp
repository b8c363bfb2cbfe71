#include "sampling/process_sightings.h"

#include <cstdio>

#include "sampling/run_settings.h"

namespace {

// A line with the longest name.
constexpr int kNoticeSize = kSettingsTextSize + 64;

}  // namespace

void ProcessSightings::Note(bool told, const CounterProcess& process, const char* timeText) {
  if (!told) {
    return;
  }
  known = true;
  if (process.id == 0) {
    return;
  }
  if (found && (process.id != last.id || process.startTime != last.startTime)) {
    char line[kNoticeSize];
    std::snprintf(line, sizeof line, "perfwatch: %s: %s is now PID %u", timeText, processName,
                  static_cast<unsigned>(process.id));
    notices.Notice(line);
  }
  last = process;
  found = true;
}

void ProcessSightings::End() {
  if (known && !found && !ended.exchange(true)) {
    char line[kNoticeSize];
    std::snprintf(line, sizeof line, "perfwatch: no process named %s was running", processName);
    notices.Notice(line);
  }
}
