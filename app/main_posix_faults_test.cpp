// The whole program under faults: what it keeps when the watched process, the disk or the run
// itself misbehaves.

#include <fcntl.h>
#include <sched.h>
#include <signal.h>
#include <sys/file.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <initializer_list>
#include <iterator>
#include <memory>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "testing/child_process_posix.h"
#include "testing/fault_fixtures_posix.h"
#include "testing/perfwatch_process_posix.h"
#include "testing/temp_dir.h"

namespace {

#if defined(__SANITIZE_THREAD__)
constexpr bool kUnderThreadSanitizer = true;
#elif defined(__has_feature)
#if __has_feature(thread_sanitizer)
constexpr bool kUnderThreadSanitizer = true;
#else
constexpr bool kUnderThreadSanitizer = false;
#endif
#else
constexpr bool kUnderThreadSanitizer = false;
#endif

using testing_support::ChildProcess;
using testing_support::Fields;
using testing_support::HeldUnderLease;
using testing_support::kLogHeaderLine;
using testing_support::Lines;
using testing_support::LogDirectory;
using testing_support::OnlyWholeLines;
using testing_support::ReadFile;
using testing_support::SmallFileSystem;
using testing_support::StartTestChild;
using testing_support::TempDir;
using testing_support::UniqueName;
using testing_support::WaitForLines;
using testing_support::WaitUntil;
using testing_support::WriteFile;
using Perfwatch = testing_support::PerfwatchProcess;

constexpr int64_t kMiB = int64_t{1} << 20;

constexpr char kHeldMessage[] =
    "perfwatch: cannot open performance.csv: the file is held by another perfwatch run\n";

// One column of every data line of the file.
std::vector<std::string> Column(const std::string& path, size_t column) {
  std::vector<std::string> values;
  std::vector<std::string> lines = Lines(ReadFile(path));
  for (size_t i = 1; i < lines.size(); ++i) {
    std::vector<std::string> fields = Fields(lines[i]);
    values.push_back(column < fields.size() ? fields[column] : "?");
  }
  return values;
}

TEST(PerfwatchFaultTest, WatchedProcessEndsAndStartsAgain) {
  std::string name = UniqueName("restart");
  auto child = StartTestChild(name, 3);
  TempDir dir;
  std::string path = dir.File("performance.csv");
  Perfwatch perfwatch(dir.path(), {"-proc", name, "-repeat", "15", "-time", "200"});
  WaitForLines(path, 3);
  child->Stop();
  child->Reap();
  EXPECT_TRUE(WaitUntil([&] { return ReadFile(path).find(",,,,\r\n") != std::string::npos; }));
  child = StartTestChild(name, 5);
  EXPECT_EQ(perfwatch.Wait(), 0);

  // Threads go 3 ... then empty ... then 5, and stay in that order.
  std::vector<std::string> threads = Column(path, 3);
  ASSERT_EQ(threads.size(), 15u);
  EXPECT_EQ(threads.front(), "3");
  EXPECT_EQ(threads.back(), "5");
  auto firstEmpty = std::find(threads.begin(), threads.end(), "");
  auto firstFive = std::find(threads.begin(), threads.end(), "5");
  ASSERT_NE(firstEmpty, threads.end());
  EXPECT_TRUE(std::all_of(threads.begin(), firstEmpty, [](auto& t) { return t == "3"; }));
  EXPECT_TRUE(std::all_of(firstEmpty, firstFive, [](auto& t) { return t.empty(); }));
  EXPECT_TRUE(std::all_of(firstFive, threads.end(), [](auto& t) { return t == "5"; }));
  // An empty line is empty in every field, not only the thread count.
  for (const std::string& line : Lines(ReadFile(path))) {
    std::vector<std::string> fields = Fields(line);
    if (fields.size() > 3 && fields[3].empty()) {
      EXPECT_TRUE(fields[1].empty() && fields[2].empty()) << line;
    }
  }
}

TEST(PerfwatchFaultTest, NameStaysOnTheOldestWhenAnotherStarts) {
  std::string name = UniqueName("oldest");
  auto oldest = StartTestChild(name, 2);
  TempDir dir;
  std::string path = dir.File("performance.csv");
  Perfwatch perfwatch(dir.path(), {"-proc", name, "-repeat", "6", "-time", "100"});
  WaitForLines(path, 3);
  auto younger = StartTestChild(name, 4);
  EXPECT_EQ(perfwatch.Wait(), 0);
  EXPECT_EQ(Column(path, 3), std::vector<std::string>(6, "2"));
}

TEST(PerfwatchFaultTest, FullDiskLeavesOnlyWholeLines) {
  if (geteuid() != 0) {
    GTEST_SKIP() << "needs root, to mount a small tmpfs that fills up";
  }
  TempDir dir;
  SmallFileSystem small(dir.File("small"));
  if (!small.Mounted()) {
    GTEST_SKIP() << "cannot mount a tmpfs here: " << std::strerror(small.MountError());
  }
  // One page holds the filler, the other the log with a little room left.
  WriteFile(dir.File("small/filler"), std::string(4096, 'f'));
  std::string before;
  while (before.size() < 3980) {
    before += "01:02:03 AM,1,2,3,\r\n";
  }
  std::string path = dir.File("small/performance.csv");
  WriteFile(path, before);
  ASSERT_EQ(ReadFile(path), before);

  std::string name = UniqueName("full");
  auto child = StartTestChild(name, 2);
  Perfwatch perfwatch(dir.path() / "small", {"-proc", name, "-repeat", "8", "-time", "100"});
  EXPECT_EQ(perfwatch.Wait(), 1);
  EXPECT_NE(perfwatch.Stderr().find("No space left on device"), std::string::npos)
      << perfwatch.Stderr();
  std::string text = ReadFile(path);
  EXPECT_EQ(text.substr(0, before.size()), before);
  EXPECT_GT(text.size(), before.size()) << "some lines should have fitted";
  EXPECT_TRUE(OnlyWholeLines(text)) << text.substr(before.size());
}

TEST(PerfwatchFaultTest, TwoRunsStartingAtOnceKeepOneHeader) {
  constexpr size_t kPairs = 20;
  int barrier[2];
  ASSERT_EQ(pipe(barrier), 0);
  // Each run waits in its new process until all have been forked, then all start at once.
  auto waitForAll = [&] {
    close(barrier[1]);
    char c;
    return read(barrier[0], &c, 1) == 0;
  };
  std::vector<std::unique_ptr<TempDir>> dirs;
  std::vector<std::unique_ptr<Perfwatch>> runs;
  const char* const comments[] = {"first", "second"};
  for (size_t i = 0; i < kPairs; ++i) {
    dirs.push_back(std::make_unique<TempDir>());
    for (const char* comment : comments) {
      runs.push_back(
          std::make_unique<Perfwatch>(dirs.back()->path(),
                                      std::vector<std::string>{"-proc", "nothing-of-this-name",
                                                               "-repeat", "1", "-text", comment},
                                      RLIM_INFINITY, waitForAll));
    }
  }
  close(barrier[1]);
  close(barrier[0]);

  // The run that loses the creation opens the other's file: held by it, or appended to once it
  // has ended.
  for (size_t i = 0; i < kPairs; ++i) {
    SCOPED_TRACE(i);
    int codes[] = {runs[2 * i]->Wait(), runs[2 * i + 1]->Wait()};
    std::string text = ReadFile(dirs[i]->File("performance.csv"));
    ASSERT_EQ(text.rfind(kLogHeaderLine, 0), 0u) << text;
    EXPECT_EQ(text.find("TIME", 1), std::string::npos) << text;
    size_t written = 0;
    for (size_t run = 0; run < 2; ++run) {
      Perfwatch& perfwatch = *runs[2 * i + run];
      int code = codes[run];
      if (code == 0) {
        ++written;
        EXPECT_NE(text.find(comments[run]), std::string::npos) << text;
      } else {
        EXPECT_EQ(code, 1);
        EXPECT_EQ(perfwatch.Stderr(), kHeldMessage);
      }
    }
    EXPECT_GE(written, 1u);
    EXPECT_EQ(Lines(text).size(), 1 + written) << text;
  }
}

// A thread's system call and its first argument, from /proc/PID/task/TID/syscall; -1 while
// the thread runs in user space, or when it is gone.
long SyscallOf(pid_t pid, pid_t tid, long* firstArgument = nullptr) {
  std::ifstream in("/proc/" + std::to_string(pid) + "/task/" + std::to_string(tid) + "/syscall");
  long number = -1;
  std::string argument;
  if (!(in >> number >> argument)) {
    return -1;
  }
  if (firstArgument != nullptr) {
    *firstArgument = std::strtol(argument.c_str(), nullptr, 16);
  }
  return number;
}

std::vector<pid_t> ThreadsOf(pid_t pid) {
  std::vector<pid_t> threads;
  std::error_code error;
  for (const auto& entry :
       std::filesystem::directory_iterator("/proc/" + std::to_string(pid) + "/task", error)) {
    threads.push_back(static_cast<pid_t>(std::stol(entry.path().filename().string())));
  }
  return threads;
}

// Waits up to 10 s for a thread of pid to be blocked in one of the system calls numbers, on the
// descriptor fd if one is given; returns that thread, or 0.
pid_t WaitForSyscall(pid_t pid, std::initializer_list<long> numbers, long fd = -1) {
  pid_t found = 0;
  WaitUntil([&] {
    for (pid_t thread : ThreadsOf(pid)) {
      long argument = -1;
      long number = SyscallOf(pid, thread, &argument);
      if (std::find(numbers.begin(), numbers.end(), number) != numbers.end() &&
          (fd == -1 || argument == fd)) {
        found = thread;
        return true;
      }
    }
    return false;
  });
  return found;
}

// The process has ended (and waits to be reaped).
bool Ended(pid_t pid) {
  std::ifstream in("/proc/" + std::to_string(pid) + "/stat");
  std::string stat((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  size_t end = stat.rfind(')');
  return end == std::string::npos || stat.compare(end, 3, ") Z") == 0;
}

// perfwatch's main thread has taken the stop signal and acted on it: it has ended the process,
// or waits in another system call than its wait for the signal.
bool WaitUntilStopIsHandled(pid_t pid) {
  return WaitUntil([&] {
    long number = SyscallOf(pid, pid);
    return number >= 0 ? number != SYS_rt_sigtimedwait : Ended(pid);
  });
}

bool HaveStrace() { return std::system("strace -V >/dev/null 2>&1") == 0; }

// strace as the wrapper of a perfwatch process, injecting into the system calls calls, e.g.
// "delay_enter=3000000:when=1" or "error=EIO". (With --seccomp-bpf, strace now and then misses
// the first call of a new thread, and so the injection.)
std::vector<std::string> StraceInjecting(const std::string& calls, const std::string& injection) {
  std::vector<std::string> strace{"strace", "-f", "-qq", "-o", "/dev/null"};
  strace.insert(strace.end(), {"-e", "trace=" + calls, "-e", "inject=" + calls + ":" + injection});
  return strace;
}

// The perfwatch that strace started, once it runs. strace forks short-lived children of its
// own at start, to try what the kernel's ptrace offers, so the child must be running perfwatch.
pid_t TraceeOf(Perfwatch& strace) {
  pid_t tracee = 0;
  std::string children = "/proc/" + std::to_string(strace.pid()) + "/task/" +
                         std::to_string(strace.pid()) + "/children";
  WaitUntil([&] {
    std::ifstream in(children);
    for (pid_t child = 0; in >> child;) {
      std::string comm;
      if (std::ifstream("/proc/" + std::to_string(child) + "/comm") >> comm &&
          comm == "perfwatch") {
        tracee = child;
        return true;
      }
    }
    return false;
  });
  return tracee;
}

TEST(PerfwatchFaultTest, RunThatLosesTheCreationOpensTheOtherRunsFile) {
  if (!HaveStrace()) {
    GTEST_SKIP() << "needs strace, to hold one run just before it names its new file";
  }
  // A process that runs, so that nothing but a failure goes to standard error.
  std::string name = UniqueName("creation");
  auto child = StartTestChild(name, 1);
  for (bool fuse : {false, true}) {
    for (bool otherStillRuns : {false, true}) {
      LogDirectory dir(fuse);
      SCOPED_TRACE(dir.What());
      SCOPED_TRACE(otherStillRuns ? "the other run still holds the file" : "the other run ended");
      if (!dir.Ready()) {
        std::printf("skipped on %s: bindfs cannot mount here\n", dir.What());
        continue;
      }
      std::string path = dir.File("performance.csv");
      // The loser has found no file and written its new file whole; 3 s before it names it.
      Perfwatch strace(dir.path(), {"-proc", name, "-repeat", "1", "-text", "loser"}, RLIM_INFINITY,
                       nullptr, StraceInjecting("link,linkat", "delay_enter=3000000:when=1"));
      pid_t loser = TraceeOf(strace);
      ASSERT_NE(WaitForSyscall(loser, {SYS_link, SYS_linkat}), 0) << strace.Stderr();
      Perfwatch winner(dir.path(), {"-proc", name, "-repeat", otherStillRuns ? "500" : "1", "-time",
                                    "100", "-text", "winner"});
      if (otherStillRuns) {
        WaitForLines(path, 2);
      } else {
        EXPECT_EQ(winner.Wait(), 0);
      }

      std::string loserEnds = otherStillRuns ? kHeldMessage : "";
      EXPECT_EQ(strace.Wait(), otherStillRuns ? 1 : 0);
      EXPECT_EQ(strace.Stderr(), loserEnds);
      winner.Signal(SIGTERM);
      EXPECT_EQ(winner.Wait(), 0);
      std::string text = ReadFile(path);
      EXPECT_EQ(text.rfind(kLogHeaderLine, 0), 0u) << text;
      EXPECT_EQ(text.find("TIME", 1), std::string::npos) << text;
      EXPECT_NE(text.find(",winner\r\n"), std::string::npos) << text;
      EXPECT_EQ(text.find(",loser\r\n") != std::string::npos, !otherStillRuns) << text;
      EXPECT_TRUE(OnlyWholeLines(text)) << text;
    }
  }
}

TEST(PerfwatchFaultTest, NewFileNeverExistsWithoutItsHeader) {
  if (!HaveStrace()) {
    GTEST_SKIP() << "needs strace, to hold a run while it writes the header";
  }
  for (bool fuse : {false, true}) {
    LogDirectory dir(fuse);
    SCOPED_TRACE(dir.What());
    if (!dir.Ready()) {
      std::printf("skipped on %s: bindfs cannot mount here\n", dir.What());
      continue;
    }
    std::string path = dir.File("performance.csv");
    // Held for 3 s in the header's write, and killed there.
    Perfwatch strace(dir.path(), {"-proc", "nothing-here", "-repeat", "1"}, RLIM_INFINITY, nullptr,
                     StraceInjecting("write,pwrite64", "delay_enter=3000000:when=1"));
    pid_t run = TraceeOf(strace);
    ASSERT_NE(WaitForSyscall(run, {SYS_write, SYS_pwrite64}), 0) << strace.Stderr();
    EXPECT_FALSE(std::filesystem::exists(path)) << "named before its header is in";
    kill(run, SIGKILL);
    strace.Wait();
    EXPECT_FALSE(std::filesystem::exists(path)) << "left without its header";

    Perfwatch next(dir.path(), {"-proc", "nothing-here", "-repeat", "1", "-text", "next"});
    EXPECT_EQ(next.Wait(), 0) << next.Stderr();
    std::string text = ReadFile(path);
    EXPECT_EQ(text.rfind(kLogHeaderLine, 0), 0u) << text;
    EXPECT_EQ(Lines(text).size(), 2u) << text;
    // The next run leaves nothing but the log.
    std::filesystem::remove_all(path);
    Perfwatch clean(dir.path(), {"-proc", "nothing-here", "-repeat", "1"});
    EXPECT_EQ(clean.Wait(), 0);
    size_t files = 0;
    for (const auto& entry : std::filesystem::directory_iterator(dir.path())) {
      files += entry.path().filename().string().find(std::to_string(run)) == std::string::npos;
    }
    EXPECT_EQ(files, 1u);
  }
}

TEST(PerfwatchFaultTest, StopWhileAnUnusableLogIsOpenedReportsTheFailure) {
  TempDir dir;
  std::string path = dir.File("performance.csv");
  WriteFile(path, kLogHeaderLine);
  HeldUnderLease held(path);
  if (!held.Held()) {
    GTEST_SKIP() << "cannot take a lease here: " << std::strerror(errno);
  }
  Perfwatch perfwatch(dir.path(), {"-proc", "nothing-here", "-repeat", "500", "-time", "100"});
  // perfwatch waits in its open of the log; the stop comes then, and the open fails after it.
  ASSERT_TRUE(held.WaitForBreak());
  perfwatch.Signal(SIGTERM);
  ASSERT_TRUE(WaitUntilStopIsHandled(perfwatch.pid()));
  held.ReleaseLease();
  EXPECT_EQ(perfwatch.Wait(), 1);
  EXPECT_EQ(perfwatch.Stderr(), kHeldMessage);
  EXPECT_EQ(ReadFile(path), kLogHeaderLine);
}

TEST(PerfwatchFaultTest, StopAfterLinesWereLostReportsTheLoss) {
  TempDir dir;
  std::string path = dir.File("performance.csv");
  WriteFile(path, "old\r\n");
  // A full pipe as standard error holds the run in its report of the lost lines.
  int errors[2];
  ASSERT_EQ(pipe2(errors, O_CLOEXEC), 0);
  fcntl(errors[1], F_SETFL, O_NONBLOCK);
  size_t filler = 0;
  for (size_t chunk : {size_t{4096}, size_t{1}}) {
    std::string bytes(chunk, 'x');
    while (write(errors[1], bytes.data(), chunk) == static_cast<ssize_t>(chunk)) {
      filler += chunk;
    }
  }
  fcntl(errors[1], F_SETFL, 0);
  std::string name = UniqueName("lost");
  auto child = StartTestChild(name, 1);
  Perfwatch perfwatch(dir.path(), {"-proc", name, "-repeat", "2", "-time", "100"}, 5,
                      [&] { return dup2(errors[1], 2) == 2; });
  close(errors[1]);
  ASSERT_NE(WaitForSyscall(perfwatch.pid(), {SYS_write}, 2), 0);
  perfwatch.Signal(SIGTERM);
  ASSERT_TRUE(WaitUntilStopIsHandled(perfwatch.pid()));

  std::string text;
  char buffer[4096];
  for (ssize_t got; (got = read(errors[0], buffer, sizeof buffer)) > 0;) {
    text.append(buffer, static_cast<size_t>(got));
  }
  close(errors[0]);
  EXPECT_EQ(perfwatch.Wait(), 1);
  ASSERT_GE(text.size(), filler);
  EXPECT_EQ(text.substr(filler),
            "perfwatch: 2 line(s) could not be written to performance.csv: File too large\n");
  EXPECT_EQ(ReadFile(path), "old\r\n");
}

TEST(PerfwatchFaultTest, ErrorThatTheFileSystemReportsLateGivesExitCodeOne) {
  if (!HaveStrace()) {
    GTEST_SKIP() << "needs strace, to have the flush to disk fail";
  }
  std::string name = UniqueName("late");
  auto child = StartTestChild(name, 1);
  for (bool stopped : {false, true}) {
    SCOPED_TRACE(stopped ? "a run stopped early" : "a run to its end");
    TempDir dir;
    std::string path = dir.File("performance.csv");
    Perfwatch strace(dir.path(), {"-proc", name, "-repeat", stopped ? "500" : "2", "-time", "100"},
                     RLIM_INFINITY, nullptr, StraceInjecting("fdatasync", "error=EIO"));
    if (stopped) {
      pid_t run = TraceeOf(strace);
      WaitForLines(path, 3);
      kill(run, SIGTERM);
    }
    EXPECT_EQ(strace.Wait(), 1);
    EXPECT_EQ(strace.Stderr(),
              "perfwatch: cannot finish writing performance.csv: Input/output error\n");
    EXPECT_TRUE(OnlyWholeLines(ReadFile(path)));
  }
}

// Runs 50 perfwatch processes, half of them on a file with content, and sends each a signal at a
// random moment of its run; check then sees each run's old content and what is in the file now.
void SignalAtRandomMoments(const std::vector<int>& signals,
                           const std::function<void(Perfwatch&, const std::string& before,
                                                    const std::string& now)>& check) {
  constexpr size_t kRuns = 50;
  std::random_device seed;
  unsigned seedValue = seed();
  SCOPED_TRACE(testing::Message() << "seed " << seedValue);
  std::mt19937 random(seedValue);
  std::uniform_int_distribution<int> delayMs(0, 1500);

  std::vector<std::unique_ptr<TempDir>> dirs;
  std::vector<std::string> befores;
  std::vector<std::unique_ptr<Perfwatch>> runs;
  std::vector<std::pair<int, size_t>> schedule;  // delay, run
  for (size_t i = 0; i < kRuns; ++i) {
    dirs.push_back(std::make_unique<TempDir>());
    befores.push_back(i % 2 == 0 ? std::string(kLogHeaderLine) + "01:02:03 AM,1,2,3,old\r\n"
                                 : std::string());
    if (!befores.back().empty()) {
      WriteFile(dirs.back()->File("performance.csv"), befores.back());
    }
    runs.push_back(std::make_unique<Perfwatch>(
        dirs.back()->path(), std::vector<std::string>{"-proc", "init", "-repeat", "500", "-time",
                                                      "100", "-text", "run"}));
    schedule.emplace_back(delayMs(random), i);
  }
  std::sort(schedule.begin(), schedule.end());
  auto start = std::chrono::steady_clock::now();
  for (auto [delay, run] : schedule) {
    std::this_thread::sleep_until(start + std::chrono::milliseconds(delay));
    runs[run]->Signal(signals[run % signals.size()]);
  }
  for (size_t i = 0; i < kRuns; ++i) {
    SCOPED_TRACE(testing::Message() << "run " << i);
    runs[i]->Wait();
    check(*runs[i], befores[i], ReadFile(dirs[i]->File("performance.csv")));
  }
}

TEST(PerfwatchFaultTest, StopSignalsAtRandomMomentsLeaveWholeLines) {
  SignalAtRandomMoments({SIGTERM, SIGINT, SIGHUP},
                        [](Perfwatch& run, const std::string& before, const std::string& now) {
                          // A signal that comes before perfwatch is ready for it ends the process,
                          // as for any program; once it is ready, the stop is orderly.
                          if (run.TermSignal() == 0) {
                            EXPECT_EQ(run.Wait(), 0);
                          }
                          EXPECT_EQ(now.substr(0, before.size()), before);
                          EXPECT_TRUE(now.empty() || now.rfind(kLogHeaderLine, 0) == 0) << now;
                          EXPECT_TRUE(OnlyWholeLines(now)) << now;
                        });
}

TEST(PerfwatchFaultTest, KillAtRandomMomentsKeepsTheOldContent) {
  SignalAtRandomMoments({SIGKILL},
                        [](Perfwatch& run, const std::string& before, const std::string& now) {
                          EXPECT_EQ(run.TermSignal(), SIGKILL);
                          EXPECT_EQ(now.substr(0, before.size()), before);
                          // A new file appears only with its header.
                          EXPECT_TRUE(now.empty() || now.rfind(kLogHeaderLine, 0) == 0) << now;
                          EXPECT_TRUE(OnlyWholeLines(now.substr(0, now.rfind('\n') + 1))) << now;
                        });
}

int64_t ResidentKilobytes(pid_t pid) {
  std::ifstream status("/proc/" + std::to_string(pid) + "/status");
  for (std::string line; std::getline(status, line);) {
    long long kilobytes = 0;
    if (std::sscanf(line.c_str(), "VmRSS: %lld kB", &kilobytes) == 1) {
      return kilobytes;
    }
  }
  return -1;
}

TEST(PerfwatchFaultTest, SoakRunTracksMemoryWithFlatResidentSize) {
  std::string name = UniqueName("soak");
  ChildProcess child(PERFWATCH_TEST_CHILD, {name, "1", "0"});
  TempDir dir;
  std::string path = dir.File("performance.csv");
  Perfwatch perfwatch(dir.path(), {"-proc", name, "-repeat", "500", "-time", "100"});

  const int sizes[] = {16, 32, 64, 32, 16, 0};
  std::vector<int64_t> residentKilobytes;
  auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(120);
  for (int second = 0; Lines(ReadFile(path)).size() < 501; ++second) {
    ASSERT_LT(std::chrono::steady_clock::now(), deadline);
    ASSERT_TRUE(child.Resize(sizes[second % 6]));
    if (second >= 3) {
      residentKilobytes.push_back(ResidentKilobytes(perfwatch.pid()));
    }
    std::this_thread::sleep_for(std::chrono::seconds(1));
  }
  EXPECT_EQ(perfwatch.Wait(), 0);

  std::vector<std::string> memory = Column(path, 1);
  ASSERT_EQ(memory.size(), 500u);
  int64_t least = INT64_MAX;
  int64_t most = 0;
  for (const std::string& value : memory) {
    ASSERT_FALSE(value.empty());
    least = std::min<int64_t>(least, std::stoll(value));
    most = std::max<int64_t>(most, std::stoll(value));
  }
  EXPECT_LT(least, 16 * kMiB);
  EXPECT_GE(most, 64 * kMiB);

  residentKilobytes.erase(std::remove(residentKilobytes.begin(), residentKilobytes.end(), -1),
                          residentKilobytes.end());
  ASSERT_GT(residentKilobytes.size(), 10u);
  auto [low, high] = std::minmax_element(residentKilobytes.begin(), residentKilobytes.end());
  // ThreadSanitizer's own bookkeeping grows the resident size of what it watches.
  EXPECT_LE(*high - *low, kUnderThreadSanitizer ? 4096 : 16)
      << "perfwatch's own resident size grew from " << *low << " kB to " << *high << " kB";
}

TEST(PerfwatchFaultTest, UnreadableProcessGivesEmptyFields) {
  if (geteuid() != 0) {
    GTEST_SKIP() << "needs root, to run perfwatch as another user under a /proc with hidepid=2";
  }
  std::string name = UniqueName("hidden");
  auto child = StartTestChild(name, 2);
  TempDir dir;
  chmod(dir.path().c_str(), 0777);
  // A private /proc that hides other users' processes, and an unprivileged user.
  auto hide = [] {
    return unshare(CLONE_NEWNS) == 0 &&
           mount("none", "/", "none", MS_REC | MS_PRIVATE, nullptr) == 0 &&
           mount("proc", "/proc", "proc", MS_NOSUID | MS_NODEV | MS_NOEXEC, "hidepid=2") == 0 &&
           setgid(65534) == 0 && setuid(65534) == 0;
  };
  Perfwatch perfwatch(dir.path(), {"-proc", name, "-repeat", "2", "-time", "100"}, RLIM_INFINITY,
                      hide);
  int code = perfwatch.Wait();
  if (code == 99) {
    GTEST_SKIP() << "cannot mount a private /proc here";
  }
  EXPECT_EQ(code, 0) << perfwatch.Stderr();
  EXPECT_EQ(Column(dir.File("performance.csv"), 3), std::vector<std::string>(2, ""));
  EXPECT_EQ(Column(dir.File("performance.csv"), 1), std::vector<std::string>(2, ""));
}

}  // namespace
