// Writes a large performance.csv of recorder-shaped runs, for the report's benchmark:
//   make-log FILE MEBIBYTES
// Runs of 500 samples one second apart, each with a comment on its first line, in the
// recorder's own line format; one run in eight leaks private bytes, the rest hold steady with
// noise. The same arguments always give the same file.

#include <cinttypes>
#include <cstdio>
#include <cstdlib>
#include <random>

#include "log/log_format.h"
#include "log/time_text.h"

int main(int argc, char** argv) {
  if (argc != 3) {
    std::fprintf(stderr, "usage: %s FILE MEBIBYTES\n", argv[0]);
    return 2;
  }
  std::FILE* out = std::fopen(argv[1], "wb");
  if (out == nullptr) {
    std::perror(argv[1]);
    return 1;
  }
  const int64_t size = std::strtoll(argv[2], nullptr, 10) * 1024 * 1024;
  std::mt19937_64 random(42);
  std::normal_distribution<double> noise(0, 64 * 1024);
  std::fputs(kLogHeader, out);
  int64_t written = sizeof kLogHeader - 1;
  int second = 8 * 3600;
  for (int run = 1; written < size; ++run) {
    const bool leaks = run % 8 == 0;
    const double mem = 40e6 + static_cast<double>(random() % 20000000);
    const double vmem = 30e6 + static_cast<double>(random() % 20000000);
    const int threads = 8 + static_cast<int>(random() % 16);
    for (int i = 0; i < 500 && written < size; ++i) {
      char time[kTimeTextSize];
      FormatTimeText({second / 3600, second / 60 % 60, second % 60}, time);
      second = (second + 1) % (24 * 3600);
      double growth = leaks ? i * 20e3 : 0;
      int length = std::fprintf(out, "%s,%" PRId64 ",%" PRId64 ",%d,", time,
                                static_cast<int64_t>(mem + noise(random)),
                                static_cast<int64_t>(vmem + growth + noise(random)), threads);
      length += i == 0 ? std::fprintf(out, "nightly build %d\r\n", run) : std::fprintf(out, "\r\n");
      written += length;
    }
    // The next run starts after a pause, as a new run of the recorder would.
    second = (second + 120) % (24 * 3600);
  }
  return std::fclose(out) == 0 ? 0 : 1;
}
