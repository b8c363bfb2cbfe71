// A process with a known shape for the counter tests: perfwatch-test-child THREADS MIB [COMM]
// runs THREADS threads in all and holds MIB MiB of touched private memory, under the process
// name COMM if given. It prints "ready" once it is in that state, and then reads commands on its
// standard input, one a line, each answered by "ok" (or "failed"):
//   N            holds N MiB instead
//   name NAME    renames the process (prctl PR_SET_NAME), as a program may do at any time
//   title TEXT   writes TEXT over its command line, as a program that shows a title does
//   groups N     takes N supplementary groups (needs root)
//   leave        ends the main thread; another takes over the commands
//   exec ARGV0   runs this program again under the first argument ARGV0, answered by "ready"
//   leak N MS    from now on adds N MiB to what it holds every MS milliseconds, as a leak does,
//                on a thread of its own (one more thread); "leak 0 0" stops that
// It ends when its standard input closes.

#include <grp.h>
#include <limits.h>
#include <pthread.h>
#include <sys/mman.h>
#include <sys/prctl.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace {

void* memory = nullptr;
size_t memorySize = 0;
// What is held changes on the commands' thread and on the leak's.
std::mutex holding;
std::atomic<size_t> leakMebibytes{0};
std::atomic<int> leakMs{0};
bool leaking = false;
char** arguments = nullptr;
int argumentCount = 0;
// THREADS and MIB as given, kept apart from a title that may overwrite them.
std::string threadsArgument;
std::string mebibytesArgument;

// Grows or shrinks the memory held in place, so that what is kept stays resident throughout,
// as a real program's heap does; only new pages are touched.
bool HoldLocked(size_t mebibytes) {
  size_t size = mebibytes << 20;
  size_t touched = 0;
  if (size == 0) {
    if (memory != nullptr) {
      munmap(memory, memorySize);
    }
    memory = nullptr;
    memorySize = 0;
    return true;
  }
  void* held = memory == nullptr
                   ? mmap(nullptr, size, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0)
                   : mremap(memory, memorySize, size, MREMAP_MAYMOVE);
  if (held == MAP_FAILED) {
    return false;
  }
  if (memory != nullptr) {
    touched = std::min(memorySize, size);
  }
  memory = held;
  memorySize = size;
  size_t page = static_cast<size_t>(sysconf(_SC_PAGESIZE));
  for (size_t at = touched; at < size; at += page) {
    static_cast<volatile char*>(memory)[at] = 1;
  }
  return true;
}

bool Hold(size_t mebibytes) {
  std::lock_guard<std::mutex> lock(holding);
  return HoldLocked(mebibytes);
}

// Adds leakMebibytes every leakMs for as long as they are set.
void Leak() {
  for (;;) {
    const int ms = leakMs.load();
    std::this_thread::sleep_for(std::chrono::milliseconds(ms > 0 ? ms : 50));
    const size_t more = leakMebibytes.load();
    if (ms > 0 && more > 0) {
      std::lock_guard<std::mutex> lock(holding);
      HoldLocked((memorySize >> 20) + more);
    }
  }
}

bool StartLeak(const char* rate) {
  char* end = nullptr;
  const unsigned long mebibytes = std::strtoul(rate, &end, 10);
  const long ms = std::strtol(end, nullptr, 10);
  if (ms < 0) {
    return false;
  }
  leakMebibytes = mebibytes;
  leakMs = static_cast<int>(ms);
  std::lock_guard<std::mutex> lock(holding);
  if (!leaking) {
    leaking = true;
    std::thread(Leak).detach();
  }
  return true;
}

// The arguments lie one after the other; a title takes their room, NUL-padded.
bool SetTitle(const char* title) {
  char* start = arguments[0];
  char* end = arguments[argumentCount - 1] + std::strlen(arguments[argumentCount - 1]);
  size_t room = static_cast<size_t>(end - start);
  size_t size = std::strlen(title);
  if (size > room) {
    return false;
  }
  std::memcpy(start, title, size);
  std::memset(start + size, 0, room - size + 1);
  return true;
}

bool TakeGroups(int count) {
  std::vector<gid_t> groups;
  for (int i = 0; i < count; ++i) {
    // Long numbers make a long Groups line in /proc/PID/status.
    groups.push_back(static_cast<gid_t>(1000000000 + i));
  }
  return setgroups(groups.size(), groups.data()) == 0;
}

void Exec(const char* argv0) {
  char self[PATH_MAX] = {};
  if (readlink("/proc/self/exe", self, sizeof self - 1) < 0) {
    return;
  }
  std::string first(argv0);
  char* argv[] = {first.data(), threadsArgument.data(), mebibytesArgument.data(), nullptr};
  execv(self, argv);
}

void Answer(bool ok) {
  std::printf(ok ? "ok\n" : "failed\n");
  std::fflush(stdout);
}

void* Serve(void*) {
  char line[256];
  while (std::fgets(line, sizeof line, stdin) != nullptr) {
    line[std::strcspn(line, "\n")] = '\0';
    if (std::strncmp(line, "name ", 5) == 0) {
      Answer(prctl(PR_SET_NAME, line + 5) == 0);
    } else if (std::strncmp(line, "title ", 6) == 0) {
      Answer(SetTitle(line + 6));
    } else if (std::strncmp(line, "groups ", 7) == 0) {
      Answer(TakeGroups(std::atoi(line + 7)));
    } else if (std::strcmp(line, "leave") == 0) {
      pthread_t next;
      bool started = pthread_create(&next, nullptr, Serve, nullptr) == 0;
      if (started) {
        pthread_detach(next);
        // The main thread may still be on its way out when the test reads this.
        Answer(true);
        pthread_exit(nullptr);
      }
      Answer(false);
    } else if (std::strncmp(line, "leak ", 5) == 0) {
      Answer(StartLeak(line + 5));
    } else if (std::strncmp(line, "exec ", 5) == 0) {
      Exec(line + 5);
      Answer(false);
    } else {
      Answer(Hold(std::strtoul(line, nullptr, 10)));
    }
  }
  _exit(0);
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 3 && argc != 4) {
    std::fprintf(stderr, "usage: %s THREADS MIB [COMM]\n", argv[0]);
    return 2;
  }
  arguments = argv;
  argumentCount = argc;
  threadsArgument = argv[1];
  mebibytesArgument = argv[2];
  if (argc == 4) {
    prctl(PR_SET_NAME, argv[3]);
  }
  if (!Hold(std::strtoul(argv[2], nullptr, 10))) {
    return 3;
  }
  for (int i = 1; i < std::atoi(argv[1]); ++i) {
    // Detached: the main thread may end while they run on. setgroups signals every thread.
    std::thread([] {
      for (;;) {
        pause();
      }
    }).detach();
  }
  std::printf("ready\n");
  std::fflush(stdout);
  Serve(nullptr);
}
