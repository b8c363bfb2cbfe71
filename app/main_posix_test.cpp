// The built program, end to end: what only the whole process shows.

#include <signal.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <chrono>
#include <cstring>
#include <filesystem>
#include <regex>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "testing/child_process_posix.h"
#include "testing/temp_dir.h"

namespace {

using testing_support::ChildProcess;
using testing_support::ReadFile;
using testing_support::TempDir;
using testing_support::WriteFile;

constexpr char kHeader[] = "TIME,MEM,VMEM,TREADS,COMMENTS\r\n";

// One perfwatch process, started in a directory of the test's.
class Perfwatch {
 public:
  Perfwatch(const std::filesystem::path& directory, const std::vector<std::string>& arguments,
            rlim_t fileSizeLimit = RLIM_INFINITY) {
    int errors[2];
    if (pipe(errors) != 0) {
      return;
    }
    std::vector<char*> argv{const_cast<char*>(PERFWATCH_BINARY)};
    for (const std::string& argument : arguments) {
      argv.push_back(const_cast<char*>(argument.c_str()));
    }
    argv.push_back(nullptr);
    pid_ = fork();
    if (pid_ == 0) {
      dup2(errors[1], 2);
      rlimit limit{fileSizeLimit, fileSizeLimit};
      if (chdir(directory.c_str()) != 0 || setrlimit(RLIMIT_FSIZE, &limit) != 0) {
        _exit(99);
      }
      execv(PERFWATCH_BINARY, argv.data());
      _exit(98);
    }
    close(errors[1]);
    errors_ = errors[0];
  }
  ~Perfwatch() { Wait(); }

  void Signal(int number) { kill(pid_, number); }

  // Waits for the end; returns the exit code, or -1 when the process did not exit normally.
  int Wait() {
    if (!waited_) {
      char buffer[256];
      ssize_t got;
      while ((got = read(errors_, buffer, sizeof buffer)) > 0) {
        stderr_.append(buffer, static_cast<size_t>(got));
      }
      close(errors_);
      waitpid(pid_, &status_, 0);
      waited_ = true;
    }
    return WIFEXITED(status_) ? WEXITSTATUS(status_) : -1;
  }
  const std::string& Stderr() {
    Wait();
    return stderr_;
  }

 private:
  pid_t pid_ = -1;
  int errors_ = -1;
  bool waited_ = false;
  int status_ = 0;
  std::string stderr_;
};

std::vector<std::string> Lines(const std::string& text) {
  std::vector<std::string> lines;
  std::istringstream in(text);
  for (std::string line; std::getline(in, line);) {
    lines.push_back(line);
  }
  return lines;
}

// Every line ends in "\r\n", and the text holds nothing after the last one.
bool OnlyWholeLines(const std::string& text) {
  if (!text.empty() && text.back() != '\n') {
    return false;
  }
  for (const std::string& line : Lines(text)) {
    if (line.empty() || line.back() != '\r') {
      return false;
    }
  }
  return true;
}

void WaitForFile(const std::string& path, size_t atLeast) {
  for (int i = 0; i < 500 && ReadFile(path).size() < atLeast; ++i) {
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
}

std::string UniqueName(const char* what) {
  return "perfwatch-test-" + std::string(what) + "-" + std::to_string(getpid());
}

TEST(PerfwatchTest, WithoutAProcessEndsAtOnceAndTouchesNoFile) {
  const std::vector<std::vector<std::string>> cases = {
      {}, {"-time", "100"}, {"-proc"}, {"-proc", "", "bash"}, {"-text", "x"}};
  for (const auto& arguments : cases) {
    TempDir dir;
    Perfwatch perfwatch(dir.path(), arguments);
    EXPECT_EQ(perfwatch.Wait(), 0);
    EXPECT_EQ(perfwatch.Stderr(), "");
    EXPECT_TRUE(std::filesystem::is_empty(dir.path()));
  }
}

TEST(PerfwatchTest, WritesOneLinePerSampleWithTheCommentFirst) {
  std::string name = UniqueName("run");
  ChildProcess child(PERFWATCH_TEST_CHILD, {name, "2", "16"});
  TempDir dir;
  Perfwatch perfwatch(dir.path(), {"-proc", name, "-time", "100", "-repeat", "3", "-text", "a,b"});
  ASSERT_EQ(perfwatch.Wait(), 0);
  EXPECT_EQ(perfwatch.Stderr(), "");

  std::string text = ReadFile(dir.File("performance.csv"));
  ASSERT_EQ(text.rfind(kHeader, 0), 0u) << text;
  std::vector<std::string> lines = Lines(text);
  ASSERT_EQ(lines.size(), 4u) << text;
  const std::regex line("\\d\\d:\\d\\d:\\d\\d [AP]M,\\d+,\\d+,2,(a,b)?\r");
  for (size_t i = 1; i < lines.size(); ++i) {
    EXPECT_TRUE(std::regex_match(lines[i], line)) << lines[i];
    EXPECT_EQ(lines[i].find("a,b") != std::string::npos, i == 1) << lines[i];
  }
}

TEST(PerfwatchTest, ProcessThatIsNotRunningGivesEmptyFields) {
  TempDir dir;
  Perfwatch perfwatch(dir.path(), {"-proc", UniqueName("absent"), "-repeat", "2", "-time", "100"});
  EXPECT_EQ(perfwatch.Wait(), 0);
  const std::regex empty("\\d\\d:\\d\\d:\\d\\d [AP]M,,,,\r");
  std::vector<std::string> lines = Lines(ReadFile(dir.File("performance.csv")));
  ASSERT_EQ(lines.size(), 3u);
  EXPECT_TRUE(std::regex_match(lines[1], empty)) << lines[1];
  EXPECT_TRUE(std::regex_match(lines[2], empty)) << lines[2];
}

TEST(PerfwatchTest, OverlongNameIsNeverCutIntoAnotherName) {
  // A process whose name is the longest that the settings hold.
  std::string name = UniqueName("long");
  name += std::string(255 - name.size(), 'x');
  ChildProcess child(PERFWATCH_TEST_CHILD, {"/x/" + name, "3", "0"});
  struct Case {
    std::string proc;
    const char* fields;
  };
  for (const Case& c : {Case{name, ",3,\r"}, Case{name + "yz", ",,,,\r"}}) {
    TempDir dir;
    Perfwatch perfwatch(dir.path(), {"-proc", c.proc, "-repeat", "1"});
    EXPECT_EQ(perfwatch.Wait(), 0);
    std::vector<std::string> lines = Lines(ReadFile(dir.File("performance.csv")));
    ASSERT_EQ(lines.size(), 2u);
    const std::string& line = lines[1];
    EXPECT_EQ(line.substr(line.size() - std::strlen(c.fields)), c.fields) << c.proc.size();
  }
}

TEST(PerfwatchTest, LogThatCannotBeOpenedIsReportedWithExitCodeOne) {
  TempDir dir;
  std::string path = dir.File("performance.csv");
  std::filesystem::create_directory(path);
  Perfwatch onDirectory(dir.path(), {"-proc", "bash", "-repeat", "500"});
  EXPECT_EQ(onDirectory.Wait(), 1);
  EXPECT_EQ(onDirectory.Stderr(), "perfwatch: cannot open performance.csv: Is a directory\n");
}

TEST(PerfwatchTest, SecondRunInTheSameDirectoryWritesNothing) {
  TempDir dir;
  std::string path = dir.File("performance.csv");
  Perfwatch first(dir.path(), {"-proc", "bash", "-repeat", "3", "-time", "100", "-text", "1st"});
  WaitForFile(path, sizeof kHeader);
  Perfwatch second(dir.path(), {"-proc", "bash", "-repeat", "2", "-time", "100", "-text", "2nd"});
  EXPECT_EQ(second.Wait(), 1);
  EXPECT_EQ(second.Stderr(),
            "perfwatch: cannot open performance.csv: the file is held by another perfwatch run\n");
  EXPECT_EQ(first.Wait(), 0);
  std::string text = ReadFile(path);
  EXPECT_EQ(Lines(text).size(), 4u) << text;
  EXPECT_EQ(text.find("2nd"), std::string::npos);
}

TEST(PerfwatchTest, SignalStopsTheRunEarlyWithWholeLines) {
  for (int number : {SIGINT, SIGTERM, SIGHUP}) {
    SCOPED_TRACE(strsignal(number));
    TempDir dir;
    std::string path = dir.File("performance.csv");
    WriteFile(path, "before\r\n");
    Perfwatch perfwatch(dir.path(), {"-proc", "bash", "-repeat", "500", "-time", "100"});
    WaitForFile(path, 8 + 2 * 15);
    perfwatch.Signal(number);
    EXPECT_EQ(perfwatch.Wait(), 0);
    std::string text = ReadFile(path);
    EXPECT_EQ(text.rfind("before\r\n", 0), 0u);
    EXPECT_TRUE(OnlyWholeLines(text)) << text;
    EXPECT_LT(Lines(text).size(), 500u);
  }
}

TEST(PerfwatchTest, LinesThatCannotBeWrittenGiveExitCodeOne) {
  TempDir dir;
  std::string path = dir.File("performance.csv");
  WriteFile(path, "old\r\n");
  Perfwatch perfwatch(dir.path(), {"-proc", "bash", "-repeat", "2", "-time", "100"}, 5);
  EXPECT_EQ(perfwatch.Wait(), 1);
  EXPECT_EQ(perfwatch.Stderr(),
            "perfwatch: 2 line(s) could not be written to performance.csv: File too large\n");
  EXPECT_EQ(ReadFile(path), "old\r\n");
}

}  // namespace
