// perfwatch-report.exe, end to end, started from this test program as a console would start it.

#include <windows.h>

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "testing/temp_dir.h"

namespace {

using testing_support::ReadFile;
using testing_support::TempDir;

struct Output {
  DWORD code = STILL_ACTIVE;
  std::string out;
};

// Runs perfwatch-report.exe, which sits beside this test program, in directory, with its
// standard output going to a file.
Output RunReport(const std::filesystem::path& directory, const std::string& arguments) {
  char self[MAX_PATH];
  DWORD length = GetModuleFileNameA(nullptr, self, sizeof self);
  std::string program(self, length);
  program = program.substr(0, program.find_last_of("\\/") + 1) + "perfwatch-report.exe";
  TempDir outputDir;
  std::string outputPath = outputDir.File("stdout.txt");
  SECURITY_ATTRIBUTES inherit{sizeof inherit, nullptr, TRUE};
  HANDLE output = CreateFileA(outputPath.c_str(), GENERIC_WRITE, FILE_SHARE_READ, &inherit,
                              CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
  STARTUPINFOA startup{};
  startup.cb = sizeof startup;
  startup.dwFlags = STARTF_USESTDHANDLES;
  startup.hStdOutput = output;
  startup.hStdError = GetStdHandle(STD_ERROR_HANDLE);
  startup.hStdInput = GetStdHandle(STD_INPUT_HANDLE);
  std::string commandLine = "\"" + program + "\" " + arguments;
  std::string directoryText = directory.string();
  PROCESS_INFORMATION process{};
  Output result;
  if (CreateProcessA(nullptr, &commandLine[0], nullptr, nullptr, TRUE, 0, nullptr,
                     directoryText.c_str(), &startup, &process) != 0) {
    WaitForSingleObject(process.hProcess, 60000);
    GetExitCodeProcess(process.hProcess, &result.code);
    CloseHandle(process.hProcess);
    CloseHandle(process.hThread);
  }
  CloseHandle(output);
  result.out = ReadFile(outputPath);
  return result;
}

TEST(PerfwatchReportExeTest, ExitCodesAndOutputs) {
  const std::filesystem::path testdata = PERFWATCH_REPORT_TESTDATA;

  Output table = RunReport(testdata, "recorded.csv");
  EXPECT_EQ(table.code, 0u);
  EXPECT_NE(table.out.find("3 runs: 1 grows, 1 inconclusive, 1 flat"), std::string::npos)
      << table.out;
  // A console gets plain ASCII: no sparkline, and a label's other characters read '?'.
  for (char c : table.out) {
    ASSERT_EQ(static_cast<unsigned char>(c) & 0x80, 0) << table.out;
  }
  EXPECT_NE(table.out.find("quoted \"caf?\""), std::string::npos) << table.out;

  // A data form on standard output keeps its bytes: line feeds, not CR LF.
  Output json = RunReport(testdata, "--export-json - recorded.csv");
  EXPECT_EQ(json.code, 0u);
  EXPECT_EQ(json.out, ReadFile((testdata / "recorded.json").string()));

  EXPECT_EQ(RunReport(testdata, "--check recorded.csv").code, 1u);
  EXPECT_EQ(RunReport(testdata, "--check --runs 2 recorded.csv").code, 0u);
  EXPECT_EQ(RunReport(testdata, "--check --runs 3 recorded.csv").code, 3u);
  EXPECT_EQ(RunReport(testdata, "missing.csv").code, 2u);
  EXPECT_EQ(RunReport(testdata, "--runs x recorded.csv").code, 2u);
  Output version = RunReport(testdata, "--version");
  EXPECT_EQ(version.code, 0u);
  EXPECT_EQ(version.out.rfind("perfwatch-report ", 0), 0u) << version.out;
}

}  // namespace
