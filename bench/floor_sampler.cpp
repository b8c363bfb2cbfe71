// The floor program: what perfwatch does, done the cheapest way, for the whole-process
// comparisons. floor-sampler NAME REPEAT INTERVAL_MS finds the first process whose comm is NAME
// with one pass over /proc/*/comm, then takes REPEAT samples on perfwatch's schedule (at once,
// after 500 ms, then every INTERVAL_MS), appending to performance.csv.

#include <dirent.h>
#include <fcntl.h>
#include <time.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "bench/floor_sample.h"

namespace {

pid_t FindByComm(const char* name) {
  DIR* proc = opendir("/proc");
  if (proc == nullptr) {
    return -1;
  }
  pid_t found = -1;
  while (dirent* entry = readdir(proc)) {
    if (entry->d_name[0] < '1' || entry->d_name[0] > '9') {
      continue;
    }
    char path[300];
    std::snprintf(path, sizeof path, "/proc/%s/comm", entry->d_name);
    char comm[64] = {};
    int fd = open(path, O_RDONLY);
    if (fd < 0) {
      continue;
    }
    ssize_t size = read(fd, comm, sizeof comm - 1);
    close(fd);
    if (size > 0 && comm[size - 1] == '\n') {
      comm[size - 1] = '\0';
    }
    if (std::strcmp(comm, name) == 0) {
      found = static_cast<pid_t>(std::atoi(entry->d_name));
      break;
    }
  }
  closedir(proc);
  return found;
}

void PauseMs(long ms) {
  timespec pause{ms / 1000, (ms % 1000) * 1000000L};
  nanosleep(&pause, nullptr);
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 4) {
    std::fprintf(stderr, "usage: %s NAME REPEAT INTERVAL_MS\n", argv[0]);
    return 2;
  }
  int repeat = std::atoi(argv[2]);
  long interval = std::atol(argv[3]);
  pid_t pid = FindByComm(argv[1]);
  int out = open("performance.csv", O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC, 0644);
  for (int i = 0; i < repeat; ++i) {
    floor_sample::SampleOnce(pid, out);
    PauseMs(i == 0 ? 500 : interval);
  }
  return 0;
}
