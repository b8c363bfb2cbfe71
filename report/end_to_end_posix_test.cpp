// perfwatch-report, end to end, on logs that the real perfwatch records of real processes.

#include <sys/wait.h>

#include <gtest/gtest.h>

#include <chrono>
#include <cstdio>
#include <nlohmann/json.hpp>
#include <string>
#include <thread>
#include <vector>

#include "testing/child_process_posix.h"
#include "testing/perfwatch_process_posix.h"
#include "testing/temp_dir.h"

namespace {

using testing_support::StartTestChild;
using testing_support::TempDir;
using testing_support::UniqueName;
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

}  // namespace
