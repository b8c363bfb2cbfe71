// A process with a known shape for the counter tests: perfwatch-test-child THREADS MIB [COMM]
// runs THREADS threads in all and holds MIB MiB of touched private memory, under the process
// name COMM if given. It prints "ready" once it is in that state. Each line "N" on its standard
// input then changes the memory it holds to N MiB, answered by "ok"; it ends when its standard
// input closes.

#include <sys/mman.h>
#include <sys/prctl.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <thread>
#include <vector>

namespace {

void* memory = nullptr;
size_t memorySize = 0;

bool Hold(size_t mebibytes) {
  if (memory != nullptr) {
    munmap(memory, memorySize);
    memory = nullptr;
  }
  memorySize = mebibytes << 20;
  if (memorySize == 0) {
    return true;
  }
  memory = mmap(nullptr, memorySize, PROT_READ | PROT_WRITE,
                MAP_PRIVATE | MAP_ANONYMOUS | MAP_POPULATE, -1, 0);
  if (memory == MAP_FAILED) {
    memory = nullptr;
    return false;
  }
  size_t page = static_cast<size_t>(sysconf(_SC_PAGESIZE));
  for (size_t at = 0; at < memorySize; at += page) {
    static_cast<volatile char*>(memory)[at] = 1;
  }
  return true;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 3 && argc != 4) {
    std::fprintf(stderr, "usage: %s THREADS MIB [COMM]\n", argv[0]);
    return 2;
  }
  if (argc == 4) {
    prctl(PR_SET_NAME, argv[3]);
  }
  if (!Hold(std::strtoul(argv[2], nullptr, 10))) {
    return 3;
  }
  std::vector<std::thread> workers;
  for (int i = 1; i < std::atoi(argv[1]); ++i) {
    workers.emplace_back([] { pause(); });
  }
  std::printf("ready\n");
  std::fflush(stdout);
  char line[64];
  while (std::fgets(line, sizeof line, stdin) != nullptr) {
    std::printf(Hold(std::strtoul(line, nullptr, 10)) ? "ok\n" : "failed\n");
    std::fflush(stdout);
  }
  _exit(0);
}
