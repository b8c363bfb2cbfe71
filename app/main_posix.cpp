// perfwatch on Linux. The main thread stands in for the Windows host window: it starts the
// worker and then waits, and SIGINT, SIGTERM or SIGHUP play the part of the window being
// destroyed, stopping the run early.

#include <pthread.h>
#include <signal.h>
#include <sys/prctl.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "app/command_line.h"
#include "log/performance_log.h"
#include "perfwatch_version.h"
#include "sampling/sampling_run.h"

RunSettings runSettings;

namespace {

void Report(const RunOutcome& outcome) {
  if (outcome.message[0] != '\0') {
    std::fprintf(stderr, "%s\n", outcome.message);
  }
}

constexpr char kUsage[] =
    "Usage: perfwatch -proc NAME [-time MS] [-repeat N] [-text COMMENT]\n"
    "Appends one line per sample of the process NAME (its working set, private bytes and\n"
    "thread count) to performance.csv in the current directory.\n"
    "  -proc NAME     the process: NAME is the oldest of that name, NAME#1 the next\n"
    "  -time MS       the pause between samples, 100 to 60000 (default 1000)\n"
    "  -repeat N      the number of samples, 1 to 500 (default 5)\n"
    "  -text COMMENT  a comment on the run's first line: the rest of the command line\n"
    "SIGINT, SIGTERM or SIGHUP stop a run early. See perfwatch(1).\n";
constexpr char kVersion[] = "perfwatch " PERFWATCH_VERSION "\n";

// What a command line that is exactly a request for help or the version is answered with, or
// null for any other line.
const char* AnswerTo(const char* commandLine) {
  if (std::strcmp(commandLine, "--help") == 0 || std::strcmp(commandLine, "-h") == 0) {
    return kUsage;
  }
  return std::strcmp(commandLine, "--version") == 0 ? kVersion : nullptr;
}

// Prints the answer on standard output; the exit code.
int Answer(const char* answer) {
  if (std::fputs(answer, stdout) < 0 || std::fflush(stdout) != 0) {
    std::fprintf(stderr, "perfwatch: cannot write to standard output: %s\n", std::strerror(errno));
    return 1;
  }
  return 0;
}

// One line on standard error for a value that gave way to its default: the run goes on with
// it, and neither the file nor the exit code would show that the value was not taken.
void TellIgnored(const IgnoredValue& ignored) {
  switch (ignored.reason) {
    case IgnoredReason::kNone:
      return;
    case IgnoredReason::kNoValue:
      std::fprintf(stderr, "perfwatch: %s has no number from %d to %d; taking %d\n", ignored.option,
                   ignored.low, ignored.high, ignored.taken);
      return;
    case IgnoredReason::kNotANumber:
      std::fprintf(stderr, "perfwatch: %s %s is not a number from %d to %d; taking %d\n",
                   ignored.option, ignored.text, ignored.low, ignored.high, ignored.taken);
      return;
    case IgnoredReason::kOutOfRange:
      std::fprintf(stderr, "perfwatch: %s %s is outside %d to %d; taking %d\n", ignored.option,
                   ignored.text, ignored.low, ignored.high, ignored.taken);
      return;
  }
}

void* SamplingThread(void*) {
  // Pauses as long as asked: the default timer slack of 50 us would add to every step.
  prctl(PR_SET_TIMERSLACK, 1UL);
  static RunOutcome outcome;
  SamplingRun(runSettings, SystemClock(), SystemNotices(), kLogFileName, &outcome);
  Report(outcome);
  _exit(outcome.exitCode);
}

}  // namespace

int main(int argc, char** argv) {
  // A closed standard error must not end the run before it reports its exit code.
  signal(SIGPIPE, SIG_IGN);
  char* commandLine = JoinArguments(argc, argv);
  if (commandLine == nullptr) {
    std::fprintf(stderr, "perfwatch: out of memory\n");
    return 1;
  }
  if (const char* answer = AnswerTo(commandLine)) {
    std::free(commandLine);
    return Answer(answer);
  }
  IgnoredValues ignored = ParseCommandLine(commandLine, &runSettings);
  std::free(commandLine);
  if (runSettings.processName[0] == '\0') {
    return 0;
  }
  TellIgnored(ignored.interval);
  TellIgnored(ignored.repeat);

  // A write past the file size limit must fail and be undone, not end the process.
  signal(SIGXFSZ, SIG_IGN);
  // Blocked before the worker starts, so that only the wait below receives them.
  sigset_t stops;
  sigemptyset(&stops);
  sigaddset(&stops, SIGINT);
  sigaddset(&stops, SIGTERM);
  sigaddset(&stops, SIGHUP);
  pthread_sigmask(SIG_BLOCK, &stops, nullptr);

  pthread_t worker;
  int started = pthread_create(&worker, nullptr, SamplingThread, nullptr);
  if (started != 0) {
    std::fprintf(stderr, "perfwatch: cannot start the sampling thread: %s\n",
                 std::strerror(started));
    return 1;
  }
  int received = 0;
  while (sigwait(&stops, &received) != 0) {
  }
  static RunOutcome outcome;
  if (!EndRunEarly(&outcome)) {
    // The run ended by itself first: the worker reports its outcome and ends the process.
    for (;;) {
      pause();
    }
  }
  Report(outcome);
  _exit(outcome.exitCode);
}
