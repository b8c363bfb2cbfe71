// perfwatch-report, end to end, on logs that the real perfwatch records of real processes.

#include <sys/stat.h>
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

// Runs a shell command and takes its standard output.
Output RunCommand(const std::string& command) {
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

// Runs perfwatch-report with arguments (none holds a quote) and takes its standard output.
Output RunReport(const std::vector<std::string>& arguments) {
  std::string command = "'" PERFWATCH_REPORT_BINARY "'";
  for (const std::string& argument : arguments) {
    command += " '" + argument + "'";
  }
  return RunCommand(command);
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

namespace {

TEST(PerfwatchReportTest, ReadsEachInputOnceAsAStream) {
  // Standard input from a pipe, a FIFO whose writer comes late and writes in two goes, and a
  // character device, in one report: each is opened once and read to its end.
  TempDir dir;
  testing_support::WriteFile(dir.File("piped.csv"),
                             "TIME,MEM,VMEM,TREADS,COMMENTS\r\n10:00:00 AM,1,2,3,piped\r\n");
  testing_support::WriteFile(dir.File("first.csv"), "10:00:00 AM,4,5,6,fif");
  testing_support::WriteFile(dir.File("second.csv"), "o\r\n10:00:01 AM,7,8,9,\r\n");
  const std::string fifo = dir.File("fifo");
  ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
  const std::string in = "'" + dir.path().string() + "/";
  Output json =
      RunCommand("(sleep 0.2; cat " + in + "first.csv'; sleep 0.2; cat " + in + "second.csv') > '" +
                 fifo + "' & cat " + in +
                 "piped.csv' | timeout 60 '" PERFWATCH_REPORT_BINARY "' --export-json - - '" +
                 fifo + "' /dev/null; wait");
  ASSERT_EQ(json.code, 0) << json.out;
  nlohmann::json report = nlohmann::json::parse(json.out);
  ASSERT_EQ(report["runs"].size(), 2u) << json.out;
  EXPECT_EQ(report["runs"][0]["file"], "-");
  EXPECT_EQ(report["runs"][0]["label"], "piped");
  EXPECT_EQ(report["runs"][1]["file"], fifo);
  EXPECT_EQ(report["runs"][1]["label"], "fifo");
  EXPECT_EQ(report["runs"][1]["samples"], 2);
}

TEST(PerfwatchReportTest, EndsAtAnEndlessLine) {
  // /dev/zero is one line without end: the report stops once the line is longer than any log
  // could hold, with the file's failure.
  Output zero = RunCommand("timeout 60 '" PERFWATCH_REPORT_BINARY "' /dev/zero 2>&1");
  EXPECT_EQ(zero.code, 2);
  EXPECT_EQ(zero.out,
            "perfwatch-report: /dev/zero: stopped at a line longer than 1.00 GiB, which no log "
            "holds\n");
}

}  // namespace
