#pragma once

// The least that any sampler of a process can do per sample: read /proc/PID/status once, take
// the three values, format one line and append it. The benchmarks measure perfwatch against it.

#include <fcntl.h>
#include <sys/types.h>
#include <time.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace floor_sample {

inline long long ValueAfter(const char* text, const char* key) {
  const char* at = std::strstr(text, key);
  return at == nullptr ? -1 : std::strtoll(at + std::strlen(key), nullptr, 10);
}

// One sample of pid appended to out; false when the process could not be read.
inline bool SampleOnce(pid_t pid, int out) {
  char path[64];
  std::snprintf(path, sizeof path, "/proc/%d/status", static_cast<int>(pid));
  char status[4096];
  int fd = open(path, O_RDONLY);
  if (fd < 0) {
    return false;
  }
  ssize_t size = read(fd, status, sizeof status - 1);
  close(fd);
  if (size <= 0) {
    return false;
  }
  status[size] = '\0';
  long long rss = ValueAfter(status, "VmRSS:");
  long long data = ValueAfter(status, "VmData:");
  long long stack = ValueAfter(status, "VmStk:");
  long long threads = ValueAfter(status, "Threads:");

  time_t now = time(nullptr);
  tm local;
  localtime_r(&now, &local);
  char line[256];
  int length =
      std::snprintf(line, sizeof line, "%02d:%02d:%02d %s,%lld,%lld,%lld,\r\n",
                    local.tm_hour % 12 == 0 ? 12 : local.tm_hour % 12, local.tm_min, local.tm_sec,
                    local.tm_hour < 12 ? "AM" : "PM", rss * 1024, (data + stack) * 1024, threads);
  return write(out, line, static_cast<size_t>(length)) == length;
}

}  // namespace floor_sample
