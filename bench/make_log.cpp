// Writes a large performance.csv of recorder-shaped runs, for the report's benchmark:
//   make-log FILE MEBIBYTES
//     runs of 500 samples one second apart until the file holds MEBIBYTES;
//   make-log FILE --runs N --samples M [--one-second]
//     N runs of M samples each, one second apart, or with --one-second all at the same second
//     of the day (what a fast schedule gives, carried to the extreme).
// Each run has a comment on its first line and is written in the recorder's own line format; one
// run in eight leaks private bytes, the rest hold steady with noise. The same arguments always
// give the same file.

#include <cinttypes>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <random>

#include "log/log_format.h"
#include "log/time_text.h"

namespace {

int Usage(const char* program) {
  std::fprintf(stderr,
               "usage: %s FILE MEBIBYTES\n"
               "       %s FILE --runs N --samples M [--one-second]\n",
               program, program);
  return 2;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 3) {
    return Usage(argv[0]);
  }
  int64_t size = INT64_MAX;
  int64_t runs = INT64_MAX;
  int64_t samplesPerRun = 500;
  bool oneSecond = false;
  if (argc == 3) {
    size = std::strtoll(argv[2], nullptr, 10) * 1024 * 1024;
  } else {
    for (int i = 2; i < argc; ++i) {
      if (std::strcmp(argv[i], "--runs") == 0 && i + 1 < argc) {
        runs = std::strtoll(argv[++i], nullptr, 10);
      } else if (std::strcmp(argv[i], "--samples") == 0 && i + 1 < argc) {
        samplesPerRun = std::strtoll(argv[++i], nullptr, 10);
      } else if (std::strcmp(argv[i], "--one-second") == 0) {
        oneSecond = true;
      } else {
        return Usage(argv[0]);
      }
    }
    if (runs == INT64_MAX || runs < 1 || samplesPerRun < 1) {
      return Usage(argv[0]);
    }
  }
  std::FILE* out = std::fopen(argv[1], "wb");
  if (out == nullptr) {
    std::perror(argv[1]);
    return 1;
  }
  std::mt19937_64 random(42);
  std::normal_distribution<double> noise(0, 64 * 1024);
  std::fputs(kLogHeader, out);
  int64_t written = sizeof kLogHeader - 1;
  int second = 8 * 3600;
  for (int64_t run = 1; run <= runs && written < size; ++run) {
    const bool leaks = run % 8 == 0;
    const double mem = 40e6 + static_cast<double>(random() % 20000000);
    const double vmem = 30e6 + static_cast<double>(random() % 20000000);
    const int threads = 8 + static_cast<int>(random() % 16);
    for (int64_t i = 0; i < samplesPerRun && written < size; ++i) {
      char time[kTimeTextSize];
      FormatTimeText({second / 3600, second / 60 % 60, second % 60}, time);
      if (!oneSecond) {
        second = (second + 1) % (24 * 3600);
      }
      double growth = leaks ? static_cast<double>(i) * 20e3 : 0;
      int length = std::fprintf(out, "%s,%" PRId64 ",%" PRId64 ",%d,", time,
                                static_cast<int64_t>(mem + noise(random)),
                                static_cast<int64_t>(vmem + growth + noise(random)), threads);
      length += i == 0 ? std::fprintf(out, "nightly build %" PRId64 "\r\n", run)
                       : std::fprintf(out, "\r\n");
      written += length;
    }
    // The next run starts after a pause, as a new run of the recorder would.
    second = (second + 120) % (24 * 3600);
  }
  return std::fclose(out) == 0 ? 0 : 1;
}
