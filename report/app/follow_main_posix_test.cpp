// perfwatch-report --follow and --record, end to end: the real perfwatch recording real test
// children, real signals, and a real pseudo-terminal read as a person sees it.

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <mutex>
#include <nlohmann/json.hpp>
#include <regex>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "log/time_text.h"
#include "report/text_encoding.h"
#include "testing/child_process_posix.h"
#include "testing/perfwatch_process_posix.h"
#include "testing/temp_dir.h"

namespace {

using testing_support::Lines;
using testing_support::OnlyWholeLines;
using testing_support::ReadFile;
using testing_support::StartTestChild;
using testing_support::TempDir;
using testing_support::UniqueName;
using testing_support::WriteFile;
using Perfwatch = testing_support::PerfwatchProcess;
using Clock = std::chrono::steady_clock;

double SecondsSince(Clock::time_point start) {
  return std::chrono::duration<double>(Clock::now() - start).count();
}

// What a terminal shows of the bytes written to it: the view writes lines, carriage returns,
// "ESC [ N A" (up N lines) and "ESC [ J" (clear to the end), and nothing else. The screen is
// rows high; what scrolls off its top is out of the cursor's reach, as on a real terminal. A
// line that reaches the last column wraps, as a terminal wraps it.
class Screen {
 public:
  Screen(size_t screenRows, size_t screenColumns) : rows(screenRows), columns(screenColumns) {}

  void Feed(const std::string& bytes) {
    for (char c : bytes) {
      if (!escape.empty()) {
        escape += c;
        if (std::isalpha(static_cast<unsigned char>(c)) != 0) {
          Act(escape);
          escape.clear();
        }
      } else if (c == '\x1b') {
        escape = "\x1b";
      } else if (c == '\r') {
        column = 0;
      } else if (c == '\n') {
        Down();
        column = 0;
      } else if ((static_cast<unsigned char>(c) & 0xC0) == 0x80 && column > 0) {
        Line()[column - 1] += c;  // the rest of a UTF-8 character
      } else {
        if (column == columns) {
          ++wrapped;
          Down();
          column = 0;
        }
        std::vector<std::string>& line = Line();
        line.resize(std::max(line.size(), column + 1));
        line[column++] = std::string(1, c);
      }
    }
  }

  // The lines on the screen now, without the empty ones at its end.
  std::vector<std::string> Shown() const {
    std::vector<std::string> shown;
    for (size_t i = Top(); i < lines.size(); ++i) {
      std::string text;
      for (const std::string& cell : lines[i]) {
        text += cell.empty() ? " " : cell;
      }
      shown.push_back(text);
    }
    while (!shown.empty() && shown.back().find_first_not_of(' ') == std::string::npos) {
      shown.pop_back();
    }
    return shown;
  }
  size_t Wrapped() const { return wrapped; }
  // Times the cursor was sent above the top of the screen, into what had scrolled off.
  size_t Lost() const { return lost; }

 private:
  size_t Top() const { return lines.size() > rows ? lines.size() - rows : 0; }
  std::vector<std::string>& Line() {
    lines.resize(std::max(lines.size(), row + 1));
    return lines[row];
  }
  void Down() {
    ++row;
    Line();
  }
  void Act(const std::string& sequence) {
    const char kind = sequence.back();
    const size_t count = sequence.size() > 3 ? std::stoul(sequence.substr(2)) : 1;
    if (kind == 'A') {
      const size_t top = Top();
      lost += row < top + count ? 1 : 0;
      row = row < top + count ? top : row - count;
    } else if (kind == 'J') {
      Line().resize(std::min(Line().size(), column));
      lines.resize(row + 1);
    }
  }

  size_t rows;
  size_t columns;
  std::vector<std::vector<std::string>> lines;  // each a cell per column
  size_t row = 0;
  size_t column = 0;
  std::string escape;
  size_t wrapped = 0;
  size_t lost = 0;
};

// One perfwatch-report, started in a directory with arguments, its standard output a pipe or a
// pseudo-terminal of columns by rows that is its controlling terminal (so that a typed Ctrl-C
// reaches it and its recorder as the terminal's SIGINT), read as it comes; with the stop signals'
// usual effect, whatever the test was started with.
class Report {
 public:
  Report(const std::filesystem::path& directory, const std::vector<std::string>& arguments,
         unsigned short columns = 0, unsigned short rows = 24,
         const std::vector<std::string>& environment = {}, const std::string& program = "")
      : screen(rows, columns) {
    int errors[2];
    int output[2] = {-1, -1};
    std::string terminalName;
    if (columns > 0) {
      output[0] = posix_openpt(O_RDWR | O_NOCTTY | O_CLOEXEC);
      if (output[0] < 0 || grantpt(output[0]) != 0 || unlockpt(output[0]) != 0) {
        return;
      }
      terminalName = ptsname(output[0]);
    } else if (pipe2(output, O_CLOEXEC) != 0) {
      return;
    }
    if (pipe2(errors, O_CLOEXEC) != 0) {
      return;
    }
    std::vector<std::string> command = {program.empty() ? PERFWATCH_REPORT_BINARY : program};
    command.insert(command.end(), arguments.begin(), arguments.end());
    std::vector<char*> argv;
    for (std::string& argument : command) {
      argv.push_back(argument.data());
    }
    argv.push_back(nullptr);
    std::vector<std::string> variables = {"LC_ALL=C.UTF-8"};
    for (char** variable = environ; *variable != nullptr; ++variable) {
      const std::string entry = *variable;
      const std::string name = entry.substr(0, entry.find('='));
      if (name != "COLUMNS" && name != "LC_ALL" && name != "LC_CTYPE" && name != "LANG" &&
          std::none_of(environment.begin(), environment.end(),
                       [&](const std::string& given) { return given.rfind(name + "=", 0) == 0; })) {
        variables.push_back(entry);
      }
    }
    variables.insert(variables.end(), environment.begin(), environment.end());
    std::vector<char*> envp;
    for (std::string& variable : variables) {
      envp.push_back(variable.data());
    }
    envp.push_back(nullptr);
    processId = fork();
    if (processId == 0) {
      for (int stop : {SIGINT, SIGTERM, SIGHUP}) {
        signal(stop, SIG_DFL);
      }
      if (columns > 0) {
        setsid();
        const int terminal = open(terminalName.c_str(), O_RDWR);
        winsize size{};
        size.ws_row = rows;
        size.ws_col = columns;
        if (terminal < 0 || ioctl(terminal, TIOCSCTTY, 0) != 0 ||
            ioctl(terminal, TIOCSWINSZ, &size) != 0) {
          _exit(97);
        }
        dup2(terminal, 1);
        close(terminal);
      } else {
        dup2(output[1], 1);
      }
      dup2(errors[1], 2);
      if (chdir(directory.c_str()) != 0) {
        _exit(99);
      }
      execve(argv[0], argv.data(), envp.data());
      _exit(98);
    }
    if (columns == 0) {
      close(output[1]);
    }
    close(errors[1]);
    terminalSide = output[0];
    reading = 2;
    readers.emplace_back([this, from = output[0], columns] { Take(from, columns > 0, out); });
    readers.emplace_back([this, from = errors[0]] { Take(from, false, err); });
  }
  ~Report() {
    Wait();
    for (std::thread& reader : readers) {
      reader.join();
    }
    if (terminalSide >= 0) {
      close(terminalSide);
    }
  }
  Report(const Report&) = delete;
  Report& operator=(const Report&) = delete;

  pid_t pid() const { return processId; }
  void Signal(int number) const { kill(processId, number); }
  // Types on its terminal: "\x03" is Ctrl-C.
  void Type(const std::string& keys) const {
    ssize_t ignored = write(terminalSide, keys.data(), keys.size());
    static_cast<void>(ignored);
  }
  // Its exit code, 128 and the signal's number when one ended it; -1 when it did not end
  // within a minute.
  int Wait() {
    const auto start = Clock::now();
    while (!waited && SecondsSince(start) < 60) {
      int status = 0;
      if (waitpid(processId, &status, WNOHANG) == processId) {
        waited = true;
        code = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
        endedAt = Clock::now();
        break;
      }
      std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    if (!waited) {
      kill(processId, SIGKILL);
    }
    // What it wrote last is read before it is looked at.
    for (int i = 0; i < 200 && reading > 0; ++i) {
      std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    return code;
  }
  Clock::time_point EndedAt() const { return endedAt; }
  std::string Out() const {
    std::lock_guard<std::mutex> lock(guard);
    return out;
  }
  std::string Err() const {
    std::lock_guard<std::mutex> lock(guard);
    return err;
  }
  std::vector<std::string> Shown() const {
    std::lock_guard<std::mutex> lock(guard);
    return screen.Shown();
  }
  size_t Wrapped() const {
    std::lock_guard<std::mutex> lock(guard);
    return screen.Wrapped();
  }
  size_t Lost() const {
    std::lock_guard<std::mutex> lock(guard);
    return screen.Lost();
  }

 private:
  void Take(int from, bool terminal, std::string& into) {
    char buffer[4096];
    // A pseudo-terminal ends with EIO once the last process that had it has gone.
    for (ssize_t got; (got = read(from, buffer, sizeof buffer)) > 0;) {
      std::lock_guard<std::mutex> lock(guard);
      into.append(buffer, static_cast<size_t>(got));
      if (terminal) {
        screen.Feed(std::string(buffer, static_cast<size_t>(got)));
      }
    }
    if (!terminal) {
      close(from);
    }
    --reading;
  }

  pid_t processId = -1;
  int terminalSide = -1;
  bool waited = false;
  int code = -1;
  Clock::time_point endedAt;
  mutable std::mutex guard;
  std::string out;
  std::string err;
  Screen screen;
  std::atomic<int> reading{0};
  std::vector<std::thread> readers;
};

// Whether any process holds perfwatch's lock on the file at path (/proc/locks, by its inode).
bool Locked(const std::string& path) {
  struct stat status {};
  if (stat(path.c_str(), &status) != 0) {
    return false;
  }
  std::ifstream locks("/proc/locks");
  const std::string inode = ":" + std::to_string(status.st_ino) + " ";
  for (std::string line; std::getline(locks, line);) {
    if (line.find("FLOCK") != std::string::npos && line.find(inode) != std::string::npos) {
      return true;
    }
  }
  return false;
}

// Waits up to seconds for what must come true.
template <typename Condition>
bool Within(double seconds, Condition condition) {
  const auto start = Clock::now();
  while (!condition()) {
    if (SecondsSince(start) > seconds) {
      return false;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  return true;
}

size_t Count(const std::string& text, const std::string& part) {
  size_t count = 0;
  for (size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + 1)) {
    ++count;
  }
  return count;
}

// The plan of the recordings here: 150 samples 100 ms apart (15.3 s), of which the first second
// is left out, so that an answer can be certain after 11 s (the verdict needs 10 s after the
// warm-up), before the planned end.
const std::string kPlan = "-time 100 -repeat 150";
constexpr int kPlannedSamples = 150;
constexpr double kPlannedS = 15.3;

TEST(FollowMainTest, RecordStopsPerfwatchOnceTheAnswerIsCertainAndTheFileReplaysAlike) {
  // A leak of 5 MiB/s and a process at rest, recorded at once, off a terminal.
  const std::string leakName = UniqueName("recleak");
  const std::string flatName = UniqueName("recflat");
  auto leaking = StartTestChild(leakName, 2, 8);
  auto flat = StartTestChild(flatName, 2, 8);
  ASSERT_EQ(leaking->Command("leak 1 200"), "ok");
  TempDir leakDir;
  TempDir flatDir;
  Report leak(leakDir.path(), {"--record", "-proc " + leakName + " " + kPlan + " -text nightly",
                               "--warmup", "1", "--check", "--export-json", "leak.json"});
  Report steady(flatDir.path(), {"--record", "-proc " + flatName + " " + kPlan, "--warmup", "1",
                                 "--check", "--export-json", "flat.json"});
  struct Expected {
    Report& report;
    const TempDir& dir;
    const char* json;
    int code;
    const char* verdict;
    bool early;  // stopped before the planned end
  };
  // A flat run is answered only near its planned end, where no new leak could be found any more:
  // here in its last tenth, where how late depends on how the samples drifted.
  for (const Expected& e : {Expected{leak, leakDir, "leak.json", 1, "grows", true},
                            Expected{steady, flatDir, "flat.json", 0, "flat", false}}) {
    SCOPED_TRACE(e.verdict);
    EXPECT_EQ(e.report.Wait(), e.code) << e.report.Err() << e.report.Out();
    const std::string log = e.dir.File("performance.csv");
    const std::string text = ReadFile(log);
    // Stopped with SIGINT: whole lines only, fewer than planned, and nothing after the stop.
    EXPECT_TRUE(OnlyWholeLines(text));
    const size_t lines = Lines(text).size();
    EXPECT_LE(lines, kPlannedSamples + 1u);
    if (e.early) {
      EXPECT_LT(lines, kPlannedSamples + 1u);
    }
    EXPECT_FALSE(Locked(log));
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    EXPECT_EQ(Lines(ReadFile(log)).size(), lines) << "the recorder was stopped";
    EXPECT_EQ(e.report.Err(), "");
    // One line for the answer as it came, and the table at the end.
    const std::string out = e.report.Out();
    EXPECT_EQ(out.rfind("run 1 ", 0), 0u) << out;
    EXPECT_NE(out.find(std::string(": ") + e.verdict + " at "), std::string::npos) << out;
    EXPECT_NE(out.find("\n1 run: 1 " + std::string(e.verdict)), std::string::npos) << out;
    const nlohmann::json report = nlohmann::json::parse(ReadFile(e.dir.File(e.json)));
    ASSERT_EQ(report["runs"].size(), 1u);
    const nlohmann::json& run = report["runs"][0];
    EXPECT_EQ(run["verdict"], e.verdict) << run.dump();
    EXPECT_EQ(run["samples"].get<size_t>(), lines - 1);
    EXPECT_DOUBLE_EQ(run["planned_s"].get<double>(), kPlannedS);
    if (e.early) {
      EXPECT_LT(run["decided_s"].get<double>(), kPlannedS - 1) << run.dump();
    } else {
      EXPECT_TRUE(run["decided_s"].is_null() || run["decided_s"].get<double>() >= 0.9 * kPlannedS)
          << run.dump();
    }

    // The finished file, replayed at once: the same answer at the same second, and the same JSON.
    const auto replayStart = Clock::now();
    Report replay(e.dir.path(), {"--follow", "--check", "--plan", kPlan, "--warmup", "1",
                                 "--export-json", "replayed.json"});
    EXPECT_EQ(replay.Wait(), e.code) << replay.Err();
    EXPECT_LT(SecondsSince(replayStart), 5.0);
    EXPECT_EQ(ReadFile(e.dir.File("replayed.json")), ReadFile(e.dir.File(e.json)));
  }
  EXPECT_EQ(Count(leak.Out(), "nightly"), 2u) << leak.Out();
}

TEST(FollowMainTest, FollowEndsWhenTheRecorderEnds) {
  // A recorder started elsewhere, after the following: perfwatch, known by the lock that it
  // holds; or any writer, known by --pid. --check without a plan has its answer when the
  // recording ends, and ends within a second of that; off a terminal it tells that one answer.
  struct Case {
    const char* what;
    bool byPid;
  };
  for (const Case& c : {Case{"perfwatch's lock", false}, Case{"--pid", true}}) {
    SCOPED_TRACE(c.what);
    TempDir dir;
    const std::string log = dir.File("performance.csv");
    const std::string name = UniqueName("followed");
    auto child = StartTestChild(name, 3, 8);
    std::unique_ptr<testing_support::ChildProcess> writer;
    std::vector<std::string> arguments = {"--follow", "--check", "--export-json", "out.json"};
    if (c.byPid) {
      // A writer that holds no lock: a shell that appends a line each 100 ms.
      WriteFile(log, "TIME,MEM,VMEM,TREADS,COMMENTS\r\n");
      writer = std::make_unique<testing_support::ChildProcess>(
          "/bin/sh",
          std::vector<std::string>{
              "sh", "-c",
              "echo ready; for i in $(seq 30); do echo \"$(date +%I:%M:%S\\ %p),1,2,3,\" >> '" +
                  log + "'; sleep 0.1; done"});
      arguments.push_back("--pid");
      arguments.push_back(std::to_string(writer->pid()));
    }
    Report report(dir.path(), arguments);
    std::unique_ptr<Perfwatch> recorder;
    if (!c.byPid) {
      // The file is not there yet: waited for.
      EXPECT_TRUE(
          Within(5, [&] { return report.Err().find("not there yet") != std::string::npos; }));
      recorder = std::make_unique<Perfwatch>(
          dir.path(), std::vector<std::string>{"-proc", name, "-time", "100", "-repeat", "30"});
      ASSERT_EQ(recorder->Wait(), 0);
    } else {
      writer->WaitUntilEnded();
    }
    const auto recordingEnded = Clock::now();
    EXPECT_EQ(report.Wait(), 3) << report.Err();  // 3 s are too short to judge
    EXPECT_LT(std::chrono::duration<double>(report.EndedAt() - recordingEnded).count(), 1.5);
    EXPECT_EQ(Count(report.Out(), ": inconclusive at its end ("), 1u) << report.Out();
    const nlohmann::json json = nlohmann::json::parse(ReadFile(dir.File("out.json")));
    ASSERT_EQ(json["runs"].size(), 1u);
    EXPECT_EQ(json["runs"][0]["samples"].get<int>(), 30) << json.dump();
  }
}

TEST(FollowMainTest, RecordOfANameThatNoProcessHasSaysSoAndStops) {
  TempDir dir;
  const std::string name = UniqueName("nosuch");
  const auto start = Clock::now();
  Report report(dir.path(), {"--record", "-proc " + name + " -time 200 -repeat 480", "--check",
                             "--export-markdown", "summary.md"});
  EXPECT_EQ(report.Wait(), 2);
  EXPECT_LT(SecondsSince(start), 3.0);
  // Said once, in the reader's words: perfwatch's own "was running" would only repeat it.
  EXPECT_EQ(report.Err(), "perfwatch-report: no process named " + name + " is running\n");
  const std::string log = dir.File("performance.csv");
  EXPECT_TRUE(OnlyWholeLines(ReadFile(log)));
  EXPECT_LE(Lines(ReadFile(log)).size(), 6u) << "the header and a few samples";
  EXPECT_FALSE(Locked(log));
  // A report that fails writes no export.
  EXPECT_FALSE(std::filesystem::exists(dir.File("summary.md")));
  EXPECT_EQ(report.Out(), "");
}

TEST(FollowMainTest, ARecorderFoundBesideOrOnThePathOrThatCannotStart) {
  // perfwatch-report alone in a directory of its own: its recorder comes from the PATH, or
  // from nowhere.
  TempDir bin;
  const std::string alone = bin.File("perfwatch-report");
  std::filesystem::copy_file(PERFWATCH_REPORT_BINARY, alone);
  TempDir path;
  std::filesystem::create_symlink(PERFWATCH_BINARY, path.File("perfwatch"));
  const std::string name = UniqueName("nobody");
  struct Case {
    const char* what;
    std::string program;
    std::string pathVariable;
    bool held;        // another perfwatch holds the log
    std::string err;  // the last line on standard error
  };
  const Case cases[] = {
      {"on the PATH", alone, "PATH=" + path.path().string(), false,
       "perfwatch-report: no process named " + name + " is running"},
      {"nowhere", alone, "PATH=/nonexistent", false,
       "perfwatch-report: cannot start perfwatch: No such file or directory"},
      {"beside, but another run holds its log", PERFWATCH_REPORT_BINARY, "PATH=/nonexistent", true,
       "perfwatch-report: the recorder ended with exit code 1"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    TempDir dir;
    std::unique_ptr<Perfwatch> other;
    if (c.held) {
      other = std::make_unique<Perfwatch>(
          dir.path(), std::vector<std::string>{"-proc", name, "-time", "100", "-repeat", "20"});
      testing_support::WaitForLines(dir.File("performance.csv"), 2);
    }
    Report report(dir.path(), {"--record", "-proc " + name + " -time 200 -repeat 20", "--check"}, 0,
                  24, {c.pathVariable}, c.program);
    EXPECT_EQ(report.Wait(), 2);
    const std::string err = report.Err();
    EXPECT_EQ(err.substr(err.rfind('\n', err.size() - 2) + 1), c.err + "\n") << err;
    if (c.held) {
      // What perfwatch said itself comes first, as it said it; and the other's run is not told
      // for its.
      EXPECT_EQ(err.rfind("perfwatch: cannot open performance.csv: the file is held by another "
                          "perfwatch run\n",
                          0),
                0u)
          << err;
      EXPECT_EQ(report.Out(), "");
    }
  }
}

TEST(FollowMainTest, AStopSignalEndsTheFollowingLeavesTheFileWholeAndWritesTheExports) {
  // SIGINT, SIGTERM and SIGHUP, to --record (which stops its recorder) and to --follow of a file
  // that another perfwatch records (which goes on): the exports are written for what was read,
  // the run is not yet certain (--check: 3), and the file holds only whole lines.
  struct Case {
    int signal;
    bool record;
  };
  std::vector<Case> cases;
  for (int signal : {SIGINT, SIGTERM, SIGHUP}) {
    cases.push_back({signal, true});
    cases.push_back({signal, false});
  }
  const std::string name = UniqueName("stopped");
  auto child = StartTestChild(name, 2, 8);
  std::vector<std::unique_ptr<TempDir>> dirs;
  std::vector<std::unique_ptr<Perfwatch>> others;
  std::vector<std::unique_ptr<Report>> reports;
  for (const Case& c : cases) {
    dirs.push_back(std::make_unique<TempDir>());
    const TempDir& dir = *dirs.back();
    std::vector<std::string> arguments = {"--check", "--export-json", "out.json"};
    if (c.record) {
      arguments.insert(arguments.begin(), {"--record", "-proc " + name + " " + kPlan});
    } else {
      others.push_back(std::make_unique<Perfwatch>(
          dir.path(), std::vector<std::string>{"-proc", name, "-time", "100", "-repeat", "60"}));
      testing_support::WaitForLines(dir.File("performance.csv"), 2);
      arguments.insert(arguments.begin(), {"--follow", "--plan", kPlan});
    }
    reports.push_back(std::make_unique<Report>(dir.path(), arguments));
  }
  std::this_thread::sleep_for(std::chrono::milliseconds(1500));
  for (size_t i = 0; i < cases.size(); ++i) {
    reports[i]->Signal(cases[i].signal);
  }
  for (size_t i = 0; i < cases.size(); ++i) {
    const Case& c = cases[i];
    SCOPED_TRACE(std::string(c.record ? "--record, " : "--follow, ") + strsignal(c.signal));
    Report& report = *reports[i];
    EXPECT_EQ(report.Wait(), 3) << report.Err();
    EXPECT_EQ(report.Err(), "");
    const std::string log = dirs[i]->File("performance.csv");
    EXPECT_TRUE(OnlyWholeLines(ReadFile(log)));
    EXPECT_EQ(Locked(log), !c.record) << "the other perfwatch goes on";
    const nlohmann::json json = nlohmann::json::parse(ReadFile(dirs[i]->File("out.json")));
    ASSERT_EQ(json["runs"].size(), 1u);
    EXPECT_TRUE(json["runs"][0]["decided_s"].is_null());
    EXPECT_GE(json["runs"][0]["samples"].get<int>(), 10);
    EXPECT_NE(report.Out().find(" when the following stopped, before its answer was certain ("),
              std::string::npos)
        << report.Out();
  }
}

TEST(FollowMainTest, ARecorderStopsCleanlyWhenTheReportIsKilled) {
  // A report killed outright (SIGKILL, as a CI job's timeout may do) leaves no recorder running on
  // its own: the recorder is sent SIGINT, and stops as it does then.
  TempDir dir;
  const std::string name = UniqueName("orphan");
  auto child = StartTestChild(name, 2, 8);
  Report report(dir.path(), {"--record", "-proc " + name + " " + kPlan});
  const std::string log = dir.File("performance.csv");
  testing_support::WaitForLines(log, 4);
  report.Signal(SIGKILL);
  EXPECT_EQ(report.Wait(), 128 + SIGKILL);
  EXPECT_TRUE(Within(5, [&] { return !Locked(log); }));
  const std::string text = ReadFile(log);
  EXPECT_TRUE(OnlyWholeLines(text));
  std::this_thread::sleep_for(std::chrono::milliseconds(300));
  EXPECT_EQ(ReadFile(log), text);
  EXPECT_LT(Lines(text).size(), kPlannedSamples + 1u);
}

TEST(FollowMainTest, EndsWithItsInputAndAtALineThatNoLogHolds) {
  TempDir dir;
  WriteFile(dir.File("run.csv"),
            "TIME,MEM,VMEM,TREADS,COMMENTS\r\n10:00:00 AM,1,2,3,piped\r\n10:00:01 AM,1,2,3,\r\n");
  struct Case {
    const char* command;
    int code;
    const char* out;  // a part of standard output
    const char* err;
  };
  const Case cases[] = {
      // A pipe that closes ends the following, with the answer of what came through it.
      {"cat run.csv | '" PERFWATCH_REPORT_BINARY "' --follow -", 0,
       "run 1 piped: inconclusive at its end (", ""},
      {"'" PERFWATCH_REPORT_BINARY "' --follow /dev/zero", 2, "",
       "perfwatch-report: /dev/zero: stopped at a line longer than 1.00 GiB, which no log holds\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.command);
    Report report(dir.path(), {"-c", std::string("exec 2>err.txt; ") + c.command}, 0, 24, {},
                  "/bin/sh");
    EXPECT_EQ(report.Wait(), c.code);
    EXPECT_NE(report.Out().find(c.out), std::string::npos) << report.Out();
    EXPECT_EQ(ReadFile(dir.File("err.txt")), c.err);
  }
}

// The column headings of the table in a frame: the line that starts with "run ".
std::vector<std::string> Headings(const std::vector<std::string>& shown) {
  for (const std::string& line : shown) {
    if (line.rfind("run  ", 0) == 0) {
      std::vector<std::string> names;
      std::istringstream fields(std::regex_replace(line, std::regex("  +"), "\t"));
      for (std::string name; std::getline(fields, name, '\t');) {
        names.push_back(name);
      }
      return names;
    }
  }
  return {};
}

std::string Joined(const std::vector<std::string>& lines) {
  std::string text;
  for (const std::string& line : lines) {
    text += line + "\n";
  }
  return text;
}

TEST(FollowMainTest, TheLiveViewFitsTheTerminalAndShowsTheProgress) {
  // A leak recorded with --record in terminals of 80, 120 and 200 columns, at once: while it is
  // deciding, and once it is answered, each frame within the terminal's width and drawn over the
  // last one in place, with the columns that the table has at that width.
  const std::string name = UniqueName("liveleak");
  auto leaking = StartTestChild(name, 2, 8);
  ASSERT_EQ(leaking->Command("leak 1 200"), "ok");
  struct Case {
    unsigned short columns;
    std::vector<std::string> headings;
  };
  const std::vector<Case> cases = {
      {80, {"run", "label", "samples", "span", "peak", "VMEM trend", "verdict"}},
      {120, {"run", "label", "samples", "span", "first", "peak", "last", "VMEM trend", "verdict"}},
      {200,
       {"run", "label", "start", "samples", "span", "first", "peak", "last", "first", "peak",
        "last", "min", "max", "VMEM trend", "verdict"}},
  };
  std::vector<std::unique_ptr<TempDir>> dirs;
  std::vector<std::unique_ptr<Report>> reports;
  for (const Case& c : cases) {
    dirs.push_back(std::make_unique<TempDir>());
    reports.push_back(std::make_unique<Report>(
        dirs.back()->path(),
        std::vector<std::string>{"--record", "-proc " + name + " " + kPlan + " -text live leak",
                                 "--warmup", "1", "--check"},
        c.columns, 24));
  }
  // While it decides: its samples against the plan, and the time left.
  const std::regex progress("^([0-9]+) of 150 samples, ([0-9ms]+) left$");
  std::vector<std::vector<std::string>> deciding(cases.size());
  ASSERT_TRUE(Within(15, [&] {
    for (size_t i = 0; i < cases.size(); ++i) {
      const std::vector<std::string> shown = reports[i]->Shown();
      std::smatch match;
      if (deciding[i].empty() && !shown.empty() &&
          std::regex_match(shown.back(), match, progress) && std::stoi(match[1]) >= 40) {
        deciding[i] = shown;
      }
    }
    return std::none_of(deciding.begin(), deciding.end(),
                        [](const auto& shown) { return shown.empty(); });
  }));
  for (size_t i = 0; i < cases.size(); ++i) {
    const Case& c = cases[i];
    Report& report = *reports[i];
    EXPECT_EQ(report.Wait(), 1) << report.Err();
    const std::vector<std::string> answered = report.Shown();
    if (c.columns == 80) {
      std::printf("80 columns, deciding:\n%s\n80 columns, answered:\n%s\n",
                  Joined(deciding[i]).c_str(), Joined(answered).c_str());
    }
    SCOPED_TRACE(std::to_string(c.columns) + " columns:\n" + Joined(deciding[i]) + "\n" +
                 Joined(answered));
    for (const auto& shown : {deciding[i], answered}) {
      EXPECT_EQ(Headings(shown), c.headings);
      for (const std::string& line : shown) {
        EXPECT_LE(DisplayWidth(line), c.columns) << line;
      }
    }
    EXPECT_EQ(report.Wrapped(), 0u);
    EXPECT_EQ(report.Lost(), 0u);
    // One frame on the screen, not one under another.
    const std::string deciding80 = Joined(deciding[i]);
    EXPECT_EQ(Count(deciding80, "run  "), 1u);
    EXPECT_NE(deciding80.find(" deciding"), std::string::npos);
    const std::string shown = Joined(answered);
    EXPECT_EQ(Count(shown, "run  "), 1u);
    EXPECT_NE(shown.find("  1  live leak"), std::string::npos);
    EXPECT_NE(shown.find(" grows"), std::string::npos);
    EXPECT_NE(shown.find("\n1 run: 1 grows\n"), std::string::npos);
    EXPECT_TRUE(std::regex_search(answered.back(),
                                  std::regex("^[0-9]+ of 150 samples, answered [0-9ms]+ before the "
                                             "planned end$")));
    // The sparkline from 120 columns on: U+2581 to U+2588.
    EXPECT_EQ(std::regex_search(shown, std::regex("\xE2\x96[\x81-\x88]")), c.columns >= 120);
  }
}

TEST(FollowMainTest, CtrlCOnTheTerminalStopsTheRecordingCleanly) {
  // Ctrl-C typed on the terminal: the terminal sends SIGINT to the report and to its recorder at
  // once. The report ends the following, the recorder has stopped, the file is whole, and the
  // exports are written.
  TempDir dir;
  const std::string name = UniqueName("ctrlc");
  auto child = StartTestChild(name, 2, 8);
  Report report(dir.path(),
                {"--record", "-proc " + name + " " + kPlan, "--export-json", "out.json"}, 80, 24);
  ASSERT_TRUE(Within(10, [&] {
    const std::vector<std::string> shown = report.Shown();
    return !shown.empty() && std::atoi(shown.back().c_str()) >= 10;
  }));
  report.Type("\x03");
  EXPECT_EQ(report.Wait(), 0) << report.Err();
  const std::string log = dir.File("performance.csv");
  EXPECT_TRUE(OnlyWholeLines(ReadFile(log)));
  EXPECT_FALSE(Locked(log));
  const nlohmann::json json = nlohmann::json::parse(ReadFile(dir.File("out.json")));
  ASSERT_EQ(json["runs"].size(), 1u);
  EXPECT_EQ(json["runs"][0]["samples"].get<size_t>() + 1, Lines(ReadFile(log)).size());
  const std::vector<std::string> shown = report.Shown();
  ASSERT_FALSE(shown.empty());
  EXPECT_TRUE(std::regex_match(
      shown.back(), std::regex("[0-9]+ of 150 samples, stopped [0-9ms]+ before the planned end")))
      << Joined(shown);
}

TEST(FollowMainTest, AReplayOfManyRunsKeepsToTheTerminalsHeight) {
  // 40 runs replayed at once in a terminal of 12 lines: the latest runs that fit, the frame
  // drawn over itself however many runs have gone by, and the tally of how many there were.
  TempDir dir;
  std::string log = "TIME,MEM,VMEM,TREADS,COMMENTS\r\n";
  for (int run = 0; run < 40; ++run) {
    for (int i = 0; i < 12; ++i) {
      const int second = 36000 + run * 100 + i;
      char time[kTimeTextSize];
      FormatTimeText({second / 3600, second / 60 % 60, second % 60}, time);
      log += std::string(time) + ",1048576,2097152,3," +
             (i == 0 ? "run " + std::to_string(run + 1) : "") + "\r\n";
    }
  }
  WriteFile(dir.File("performance.csv"), log);
  Report report(dir.path(), {"--follow", "--check"}, 80, 12);
  EXPECT_EQ(report.Wait(), 3) << report.Err();
  const std::vector<std::string> shown = report.Shown();
  EXPECT_LT(shown.size(), 12u) << Joined(shown);
  EXPECT_EQ(report.Lost(), 0u);
  EXPECT_NE(Joined(shown).find(" 40  run 40"), std::string::npos) << Joined(shown);
  EXPECT_TRUE(std::regex_search(shown.back(), std::regex("^[0-9] runs of 40: "))) << Joined(shown);
}

}  // namespace
