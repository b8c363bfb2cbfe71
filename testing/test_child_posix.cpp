// A process with a known shape for the counter tests: perfwatch-test-child THREADS MIB [COMM]
// runs THREADS threads in all and holds MIB MiB of touched private memory, under the process
// name COMM if given. It prints "ready" once it is in that state and ends when its standard
// input closes.

#include <sys/mman.h>
#include <sys/prctl.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <thread>
#include <vector>

int main(int argc, char** argv) {
  if (argc != 3 && argc != 4) {
    std::fprintf(stderr, "usage: %s THREADS MIB [COMM]\n", argv[0]);
    return 2;
  }
  if (argc == 4) {
    prctl(PR_SET_NAME, argv[3]);
  }
  int threads = std::atoi(argv[1]);
  size_t bytes = static_cast<size_t>(std::atol(argv[2])) << 20;
  if (bytes > 0) {
    void* memory = mmap(nullptr, bytes, PROT_READ | PROT_WRITE,
                        MAP_PRIVATE | MAP_ANONYMOUS | MAP_POPULATE, -1, 0);
    if (memory == MAP_FAILED) {
      return 3;
    }
    long page = sysconf(_SC_PAGESIZE);
    for (size_t at = 0; at < bytes; at += static_cast<size_t>(page)) {
      static_cast<volatile char*>(memory)[at] = 1;
    }
  }
  std::vector<std::thread> workers;
  for (int i = 1; i < threads; ++i) {
    workers.emplace_back([] { pause(); });
  }
  std::printf("ready\n");
  std::fflush(stdout);
  char ignored[64];
  while (read(0, ignored, sizeof ignored) > 0) {
  }
  _exit(0);
}
