// perfwatch-report, end to end, on logs that the real perfwatch records of real processes.

#include <sys/wait.h>

#include <gtest/gtest.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <nlohmann/json.hpp>
#include <string>
#include <thread>
#include <vector>

#include "testing/child_process_posix.h"
#include "testing/perfwatch_process_posix.h"
#include "testing/temp_dir.h"

namespace {

using testing_support::ReadFile;
using testing_support::StartTestChild;
using testing_support::TempDir;
using testing_support::UniqueName;
using testing_support::WriteFile;
using Perfwatch = testing_support::PerfwatchProcess;

struct Output {
  int code = -1;
  std::string out;
};

// Runs perfwatch-report with arguments (none holds a quote) and takes its standard output.
Output RunReport(const std::vector<std::string>& arguments) {
  std::string command = "'" PERFWATCH_REPORT_BINARY "'";
  for (const std::string& argument : arguments) {
    command += " '" + argument + "'";
  }
  Output output;
  std::FILE* pipe = popen(command.c_str(), "r");
  if (pipe == nullptr) {
    return output;
  }
  char buffer[4096];
  for (size_t got; (got = std::fread(buffer, 1, sizeof buffer, pipe)) > 0;) {
    output.out.append(buffer, got);
  }
  int status = pclose(pipe);
  output.code = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  return output;
}

TEST(PerfwatchReportTest, TellsALeakFromAFlatRunThatPerfwatchRecorded) {
  // Two processes recorded at once, each in its own directory: one that grows by 1 MiB every
  // 400 ms, one that stays as it is.
  const std::string leakName = UniqueName("leak");
  const std::string flatName = UniqueName("flat");
  auto leaking = StartTestChild(leakName, 2, 8);
  auto flat = StartTestChild(flatName, 3, 8);
  TempDir leakDir;
  TempDir flatDir;
  const std::vector<std::string> schedule = {"-time", "100", "-repeat", "140", "-text"};
  std::vector<std::string> leakArguments = {"-proc", leakName};
  std::vector<std::string> flatArguments = {"-proc", flatName};
  leakArguments.insert(leakArguments.end(), schedule.begin(), schedule.end());
  flatArguments.insert(flatArguments.end(), schedule.begin(), schedule.end());
  leakArguments.push_back("leak, nightly");
  flatArguments.push_back("flat");
  {
    Perfwatch recordLeak(leakDir.path(), leakArguments);
    Perfwatch recordFlat(flatDir.path(), flatArguments);
    for (int mebibytes = 9; mebibytes <= 45; ++mebibytes) {
      std::this_thread::sleep_for(std::chrono::milliseconds(400));
      ASSERT_TRUE(leaking->Resize(mebibytes));
    }
    ASSERT_EQ(recordLeak.Wait(), 0);
    ASSERT_EQ(recordFlat.Wait(), 0);
  }
  const std::string leakLog = leakDir.File("performance.csv");
  const std::string flatLog = flatDir.File("performance.csv");

  Output json = RunReport({"--export-json", "-", leakLog, flatLog});
  ASSERT_EQ(json.code, 0);
  nlohmann::json report = nlohmann::json::parse(json.out);
  ASSERT_EQ(report["runs"].size(), 2u) << json.out;
  const nlohmann::json& leak = report["runs"][0];
  const nlohmann::json& steady = report["runs"][1];
  EXPECT_EQ(leak["label"], "leak, nightly");
  EXPECT_EQ(leak["samples"], 140);
  EXPECT_EQ(leak["empty"], 0);
  EXPECT_EQ(leak["verdict"], "grows") << leak.dump();
  EXPECT_EQ(leak["grows"], nlohmann::json::array({"vmem"})) << leak.dump();
  EXPECT_GT(leak["vmem"]["max"].get<int64_t>() - leak["vmem"]["first"].get<int64_t>(), 30 << 20);
  EXPECT_EQ(leak["threads"]["max"], 2);
  EXPECT_EQ(steady["label"], "flat");
  EXPECT_EQ(steady["index"], 2);
  EXPECT_EQ(steady["verdict"], "flat") << steady.dump();
  EXPECT_EQ(steady["threads"]["min"], 3);

  EXPECT_EQ(RunReport({"--check", leakLog, flatLog}).code, 1);
  EXPECT_EQ(RunReport({"--check", "--runs", "2", leakLog, flatLog}).code, 0);
  EXPECT_EQ(RunReport({"--check", "--label", "flat", leakLog, flatLog}).code, 0);
  Output table = RunReport({leakLog, flatLog});
  EXPECT_EQ(table.code, 0);
  EXPECT_NE(table.out.find("leak, nightly"), std::string::npos) << table.out;
  EXPECT_NE(table.out.find("2 runs: 1 grows, 1 flat"), std::string::npos) << table.out;
}

// What the shell gives a program for its standard streams, and what the program must make of
// them: a report that could not be written is never a success, and no file is touched then.
TEST(PerfwatchReportTest, AStandardStreamThatFailsOrIsClosedIsAnError) {
  TempDir dir;
  const std::string log = dir.File("recorded.csv");
  std::filesystem::copy_file(PERFWATCH_REPORT_TESTDATA "/recorded.csv", log);
  const std::string keep = dir.File("keep.json");
  struct Case {
    std::string arguments;  // and redirections
    int code;
    std::string err;  // what standard error says, or "-" for a case that closes it
  };
  const Case cases[] = {
      {"recorded.csv >/dev/full", 2, "standard output: No space left on device"},
      {"--export-json - recorded.csv >/dev/full", 2, "standard output: No space left on device"},
      // A growing run with --check would give 1: the report was not made.
      {"--check recorded.csv >/dev/full", 2, "standard output: No space left on device"},
      {"--help >/dev/full", 2, "standard output: No space left on device"},
      {"--export-json keep.json recorded.csv >/dev/full", 2, "standard output: No space left"},
      {"recorded.csv >&-", 2, "standard output: Bad file descriptor"},
      {"--export-json keep.json recorded.csv >&-", 2, "standard output: Bad file descriptor"},
      // A device is written as it is.
      {"--export-csv /dev/full recorded.csv >/dev/null", 2, "/dev/full: No space left on device"},
      {"--export-csv /dev/null recorded.csv >/dev/null", 0, ""},
      // Standard input is one of the inputs when it is read.
      {"--export-csv keep.json - <keep.json", 2, "would write over the input -"},
      // A closed standard error lends its descriptor to no export: the warning about the
      // fixture's one line that is not a log line must not land in the JSON.
      {"--export-json out.json recorded.csv >/dev/null 2>&-", 0, "-"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.arguments);
    WriteFile(keep, "{}\n");
    std::filesystem::remove(dir.File("out.json"));
    std::string command = "cd '" + dir.path().string() + "' && '" PERFWATCH_REPORT_BINARY "' " +
                          c.arguments + (c.err == "-" ? "" : " 2>err.txt");
    int status = std::system(command.c_str());
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), c.code);
    if (c.err != "-") {
      std::string err = ReadFile(dir.File("err.txt"));
      std::string lastLine = err.substr(err.rfind('\n', err.size() - 2) + 1);
      EXPECT_EQ(lastLine.find("perfwatch-report: "), 0u) << err;
      EXPECT_NE(lastLine.find(c.err), std::string::npos) << err;
    }
    EXPECT_EQ(ReadFile(keep), "{}\n");
    if (c.err == "-") {
      EXPECT_TRUE(nlohmann::json::accept(ReadFile(dir.File("out.json"))));
    }
    // Nothing else is left in the directory.
    for (const auto& entry : std::filesystem::directory_iterator(dir.path())) {
      std::string name = entry.path().filename().string();
      EXPECT_TRUE(name == "recorded.csv" || name == "keep.json" || name == "err.txt" ||
                  name == "out.json")
          << name;
    }
  }
}

}  // namespace
