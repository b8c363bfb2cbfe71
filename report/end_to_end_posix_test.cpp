// perfwatch-report, end to end, on logs that the real perfwatch records of real processes.

#include <sys/wait.h>

#include <gtest/gtest.h>

#include <chrono>
#include <cstdio>
#include <map>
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

TEST(PerfwatchReportTest, ComparesALeakWithItsFixThatPerfwatchRecorded) {
  // The same program before and after its fix, recorded at once: before, it grows by 1 MiB
  // every 400 ms; after, it holds its memory.
  const std::string beforeName = UniqueName("before");
  const std::string afterName = UniqueName("after");
  auto before = StartTestChild(beforeName, 2, 8);
  auto after = StartTestChild(afterName, 2, 8);
  TempDir beforeDir;
  TempDir afterDir;
  {
    Perfwatch recordBefore(beforeDir.path(), {"-proc", beforeName, "-time", "100", "-repeat", "140",
                                              "-text", "before the fix"});
    Perfwatch recordAfter(afterDir.path(), {"-proc", afterName, "-time", "100", "-repeat", "140",
                                            "-text", "after the fix"});
    for (int mebibytes = 9; mebibytes <= 45; ++mebibytes) {
      std::this_thread::sleep_for(std::chrono::milliseconds(400));
      ASSERT_TRUE(before->Resize(mebibytes));
    }
    ASSERT_EQ(recordBefore.Wait(), 0);
    ASSERT_EQ(recordAfter.Wait(), 0);
  }
  const std::string beforeLog = beforeDir.File("performance.csv");
  const std::string afterLog = afterDir.File("performance.csv");

  Output json = RunReport({"--compare", "--check", "--export-json", "-", beforeLog, afterLog});
  EXPECT_EQ(json.code, 0) << json.out;
  const nlohmann::json comparison = nlohmann::json::parse(json.out)["comparison"];
  EXPECT_EQ(comparison["answer"], "not worse") << comparison.dump();
  EXPECT_EQ(comparison["baseline"]["runs"], nlohmann::json::array({1}));
  EXPECT_EQ(comparison["candidate"]["runs"], nlohmann::json::array({2}));
  std::map<std::string, std::string> answers;
  for (const nlohmann::json& row : comparison["rows"]) {
    answers[row["metric"].get<std::string>() + " " + row["figure"].get<std::string>()] =
        row["answer"];
  }
  EXPECT_EQ(answers["vmem trend"], "fixed") << comparison.dump();
  EXPECT_EQ(answers["vmem level"], "better") << comparison.dump();
  EXPECT_EQ(answers["threads level"], "same") << comparison.dump();

  // The other way round, the fix is the baseline and the leak is new.
  Output table = RunReport({"--compare", "--check", afterLog, beforeLog});
  EXPECT_EQ(table.code, 1);
  EXPECT_NE(table.out.find("the candidate is worse: VMEM level +"), std::string::npos) << table.out;
  EXPECT_NE(table.out.find("new growth"), std::string::npos) << table.out;
}

}  // namespace
