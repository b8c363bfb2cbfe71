// The built program, end to end: what only the whole process shows.

#include <fcntl.h>
#include <signal.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <memory>
#include <regex>
#include <string>
#include <vector>

#include "perfwatch_version.h"
#include "testing/child_process_posix.h"
#include "testing/perfwatch_process_posix.h"
#include "testing/temp_dir.h"

namespace {

using testing_support::ChildProcess;
using testing_support::Lines;
using testing_support::OnlyWholeLines;
using testing_support::ReadFile;
using testing_support::TempDir;
using testing_support::UniqueName;
using testing_support::WaitForLines;
using testing_support::WriteFile;
using Perfwatch = testing_support::PerfwatchProcess;

constexpr const char* kHeader = testing_support::kLogHeaderLine;

TEST(PerfwatchTest, WithoutAProcessEndsAtOnceAndTouchesNoFile) {
  const std::vector<std::vector<std::string>> cases = {
      {}, {"-time", "100"}, {"-repeat", "600"}, {"-proc"}, {"-proc", "", "bash"}, {"-text", "x"}};
  for (const auto& arguments : cases) {
    TempDir dir;
    Perfwatch perfwatch(dir.path(), arguments);
    EXPECT_EQ(perfwatch.Wait(), 0);
    EXPECT_EQ(perfwatch.Stderr(), "");
    EXPECT_TRUE(std::filesystem::is_empty(dir.path()));
  }
}

TEST(PerfwatchTest, HelpAndVersionGoToStandardOutputAndTouchNoFile) {
  struct Case {
    std::vector<std::string> arguments;
    std::string startsWith;  // empty: nothing at all is printed
  };
  const Case cases[] = {
      {{"--help"}, "Usage: perfwatch -proc NAME [-time MS] [-repeat N] [-text COMMENT]\n"},
      {{"-h"}, "Usage: perfwatch -proc NAME [-time MS] [-repeat N] [-text COMMENT]\n"},
      {{"--version"}, "perfwatch " PERFWATCH_VERSION "\n"},
      // Only the whole command line asks; anything else is read as before, and names nothing.
      {{"--help", "me"}, ""},
      {{"-h", "-time", "100"}, ""},
      {{"--versions"}, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.arguments.front());
    TempDir dir;
    TempDir output;
    std::string printed = output.File("stdout");
    Perfwatch perfwatch(dir.path(), c.arguments, RLIM_INFINITY, [&] {
      int fd = open(printed.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
      return fd >= 0 && dup2(fd, 1) == 1;
    });
    EXPECT_EQ(perfwatch.Wait(), 0);
    EXPECT_EQ(perfwatch.Stderr(), "");
    EXPECT_TRUE(std::filesystem::is_empty(dir.path()));
    std::string text = ReadFile(printed);
    EXPECT_EQ(text.substr(0, c.startsWith.size()), c.startsWith);
    EXPECT_EQ(text.empty(), c.startsWith.empty()) << text;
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
  const std::regex line("\\d\\d:\\d\\d:\\d\\d [AP]M,\\d+,\\d+,2,(\"a,b\")?\r");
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

TEST(PerfwatchTest, SaysWhenNoProcessOfTheNameRan) {
  auto child = testing_support::StartTestChild(UniqueName("typed"), 1);
  // What people type by mistake: a misspelt name, a PID, a path.
  const std::string names[] = {UniqueName("typo"), std::to_string(child->pid()),
                               PERFWATCH_TEST_CHILD};
  for (const std::string& name : names) {
    SCOPED_TRACE(name);
    TempDir dir;
    Perfwatch perfwatch(dir.path(), {"-proc", name, "-repeat", "2", "-time", "100"});
    EXPECT_EQ(perfwatch.Wait(), 0);
    EXPECT_EQ(perfwatch.Stderr(), "perfwatch: no process named " + name + " was running\n");
    EXPECT_EQ(Lines(ReadFile(dir.File("performance.csv"))).size(), 3u);
  }
}

TEST(PerfwatchTest, SaysWhenAnotherProcessAnswersForTheName) {
  std::string name = UniqueName("twin");
  auto older = testing_support::StartTestChild(name, 2);
  auto younger = testing_support::StartTestChild(name, 3);
  TempDir dir;
  std::string path = dir.File("performance.csv");
  Perfwatch perfwatch(dir.path(), {"-proc", name, "-repeat", "8", "-time", "200"});
  WaitForLines(path, 3);
  older->Stop();
  older->Reap();
  EXPECT_EQ(perfwatch.Wait(), 0);

  // Told once, with the time of the first line that the younger one answered.
  std::string takenOverAt;
  for (const std::string& line : Lines(ReadFile(path))) {
    std::vector<std::string> fields = testing_support::Fields(line);
    if (takenOverAt.empty() && fields.size() == 5 && fields[3] == "3") {
      takenOverAt = fields[0];
    }
  }
  ASSERT_FALSE(takenOverAt.empty()) << ReadFile(path);
  EXPECT_EQ(perfwatch.Stderr(), "perfwatch: " + takenOverAt + ": " + name + " is now PID " +
                                    std::to_string(younger->pid()) + "\n");
}

TEST(PerfwatchTest, SaysWhichValueItIgnoredAndWhatItTookInstead) {
  struct Case {
    std::vector<std::string> arguments;
    std::string told;  // on standard error, before the run's own lines
    size_t samples;
  };
  const Case cases[] = {
      {{"-repeat", "600", "-time", "100"}, "-repeat 600 is outside 1 to 500; taking 5\n", 5},
      {{"-time", "99", "-repeat", "1"}, "-time 99 is outside 100 to 60000; taking 1000\n", 1},
      {{"-time", "fast", "-repeat", "1"},
       "-time fast is not a number from 100 to 60000; taking 1000\n",
       1},
      {{"-repeat", "1", "-text", "ends in", "-time"},
       "-time has no number from 100 to 60000; taking 1000\n",
       1},
      // The digits at the start count, as typed, however they wrap around in 32 bits.
      {{"-time", "250ms", "-repeat", "1"}, "", 1},
      {{"-time", "4294967396", "-repeat", "1"}, "", 1},
      {{"-time", "2147483648", "-repeat", "1"},
       "-time 2147483648 is outside 100 to 60000; taking 1000\n",
       1},
      {{"-time", "123456789012345678901234567890123", "-repeat", "1"},
       "-time 1234567890123456789012345678... is outside 100 to 60000; taking 1000\n",
       1},
      {{"-repeat", "-3", "-time", "+9"},
       "-time +9 is outside 100 to 60000; taking 1000\n-repeat -3 is outside 1 to 500; taking 5\n",
       5},
  };
  std::string name = UniqueName("ignored");
  auto child = testing_support::StartTestChild(name, 1);
  // All at once, each in a directory of its own, so that the cases take as long as the longest.
  std::vector<std::unique_ptr<TempDir>> dirs;
  std::vector<std::unique_ptr<Perfwatch>> runs;
  for (const Case& c : cases) {
    std::vector<std::string> arguments = {"-proc", name};
    arguments.insert(arguments.end(), c.arguments.begin(), c.arguments.end());
    dirs.push_back(std::make_unique<TempDir>());
    runs.push_back(std::make_unique<Perfwatch>(dirs.back()->path(), arguments));
  }
  for (size_t i = 0; i < runs.size(); ++i) {
    const Case& c = cases[i];
    SCOPED_TRACE(testing::PrintToString(c.arguments));
    EXPECT_EQ(runs[i]->Wait(), 0);
    std::string told;
    for (const std::string& line : Lines(c.told)) {
      told += "perfwatch: " + line + "\n";
    }
    EXPECT_EQ(runs[i]->Stderr(), told);
    EXPECT_EQ(Lines(ReadFile(dirs[i]->File("performance.csv"))).size(), 1 + c.samples);
  }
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

TEST(PerfwatchTest, ClosedStandardErrorLeavesTheExitCode) {
  TempDir dir;
  std::filesystem::create_directory(dir.File("performance.csv"));
  int unread[2];
  ASSERT_EQ(pipe2(unread, O_CLOEXEC), 0);
  close(unread[0]);
  Perfwatch perfwatch(dir.path(), {"-proc", "bash", "-repeat", "1"}, RLIM_INFINITY,
                      [&] { return dup2(unread[1], 2) == 2; });
  close(unread[1]);
  EXPECT_EQ(perfwatch.TermSignal(), 0);
  EXPECT_EQ(perfwatch.Wait(), 1);
}

TEST(PerfwatchTest, SecondRunInTheSameDirectoryWritesNothing) {
  TempDir dir;
  std::string path = dir.File("performance.csv");
  Perfwatch first(dir.path(), {"-proc", "bash", "-repeat", "3", "-time", "100", "-text", "1st"});
  WaitForLines(path, 1);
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
    WaitForLines(path, 3);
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
  // A process that runs, so that nothing but the failure goes to standard error.
  std::string name = UniqueName("lost");
  auto child = testing_support::StartTestChild(name, 1);
  Perfwatch perfwatch(dir.path(), {"-proc", name, "-repeat", "2", "-time", "100"}, 5);
  EXPECT_EQ(perfwatch.Wait(), 1);
  EXPECT_EQ(perfwatch.Stderr(),
            "perfwatch: 2 line(s) could not be written to performance.csv: File too large\n");
  EXPECT_EQ(ReadFile(path), "old\r\n");
}

}  // namespace
