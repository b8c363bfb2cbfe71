// perfwatch-report.exe, end to end, started from this test program as a console would start it.

#include <windows.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "report/text_encoding.h"
#include "testing/temp_dir.h"

namespace {

using testing_support::ReadFile;
using testing_support::TempDir;
using testing_support::WriteFile;

struct Output {
  DWORD code = STILL_ACTIVE;
  std::string out;
  std::string err;
};

std::wstring Wide(const std::string& utf8) {
  std::u16string wide = Utf8ToUtf16(utf8);
  return std::wstring(wide.begin(), wide.end());
}

// Runs perfwatch-report.exe, which sits beside this test program, in directory, with arguments
// (UTF-8) on its command line as a console hands them over, in UTF-16, and its standard output
// and error going to files.
Output RunReport(const std::filesystem::path& directory, const std::string& arguments) {
  wchar_t self[MAX_PATH];
  DWORD length = GetModuleFileNameW(nullptr, self, MAX_PATH);
  std::wstring program(self, length);
  program = program.substr(0, program.find_last_of(L"\\/") + 1) + L"perfwatch-report.exe";
  TempDir outputDir;
  SECURITY_ATTRIBUTES inherit{sizeof inherit, nullptr, TRUE};
  auto create = [&](const std::string& path) {
    return CreateFileA(path.c_str(), GENERIC_WRITE, FILE_SHARE_READ, &inherit, CREATE_ALWAYS,
                       FILE_ATTRIBUTE_NORMAL, nullptr);
  };
  HANDLE output = create(outputDir.File("stdout.txt"));
  HANDLE error = create(outputDir.File("stderr.txt"));
  STARTUPINFOW startup{};
  startup.cb = sizeof startup;
  startup.dwFlags = STARTF_USESTDHANDLES;
  startup.hStdOutput = output;
  startup.hStdError = error;
  startup.hStdInput = GetStdHandle(STD_INPUT_HANDLE);
  std::wstring commandLine = L"\"" + program + L"\" " + Wide(arguments);
  std::wstring directoryText = directory.wstring();
  PROCESS_INFORMATION process{};
  Output result;
  if (CreateProcessW(nullptr, &commandLine[0], nullptr, nullptr, TRUE, 0, nullptr,
                     directoryText.c_str(), &startup, &process) != 0) {
    WaitForSingleObject(process.hProcess, 60000);
    GetExitCodeProcess(process.hProcess, &result.code);
    CloseHandle(process.hProcess);
    CloseHandle(process.hThread);
  }
  CloseHandle(output);
  CloseHandle(error);
  result.out = ReadFile(outputDir.File("stdout.txt"));
  result.err = ReadFile(outputDir.File("stderr.txt"));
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

// The command line as a Windows user types it: options spelled as on Linux, a path that begins
// with '/' a path, names and labels outside the ANSI code page whole, and every usage error on
// one line.
TEST(PerfwatchReportExeTest, TheCommandLineIsReadInUnicodeWithOptionsAsOnLinux) {
  const std::filesystem::path testdata = PERFWATCH_REPORT_TESTDATA;
  TempDir dir;
  std::filesystem::copy_file(testdata / "recorded.csv", dir.path() / "recorded.csv");
  const std::string label =
      "\xCE\xA9mega \xD0\x9F\xD1\x80\xD0\xB8\xD0\xBC\xD0\xB5\xD1\x80 "
      "\xE6\x97\xA5\xE6\x9C\xAC\xE8\xAA\x9E";  // Ωmega Пример 日本語
  WriteFile(dir.File("labels.csv"), "TIME,MEM,VMEM,TREADS,COMMENTS\r\n10:00:00 AM,1,2,3," + label +
                                        "\r\n10:05:00 AM,1,2,3,plain\r\n");
  const std::string japanese = "\xE6\x97\xA5\xE6\x9C\xAC.json";                       // 日本.json
  const std::string upper = "\xD0\x96\xD0\xA3\xD0\xA0\xD0\x9D\xD0\x90\xD0\x9B.json";  // ЖУРНАЛ
  const std::string lower = "\xD0\xB6\xD1\x83\xD1\x80\xD0\xBD\xD0\xB0\xD0\xBB.json";  // журнал
  struct Case {
    std::string arguments;
    DWORD code;
    std::string shows;  // on standard output, or on standard error for a code of 2
    std::string file;   // a file that the run leaves, or ""
  };
  const Case cases[] = {
      // A path that begins with '/' (Wine takes this one from the root of the Linux machine).
      {PERFWATCH_REPORT_TESTDATA "/recorded.csv", 0, "3 runs: 1 grows", ""},
      {"/check recorded.csv", 2, "perfwatch-report: /check: No such file or directory", ""},
      {"/runs:last recorded.csv", 2, "perfwatch-report: /runs:last: No such file", ""},
      {"/help", 2, "perfwatch-report: /help: No such file", ""},
      {"--runs x recorded.csv", 2,
       "perfwatch-report: --runs: 'x' is not a list of runs such as 3,5-7,last", ""},
      {"--frobnicate recorded.csv", 2,
       "perfwatch-report: The following argument was not expected: --frobnicate", ""},
      {"--label \xD0\x9F\xD1\x80\xD0\xB8\xD0\xBC\xD0\xB5\xD1\x80 --export-json - labels.csv", 0,
       "\"label\":\"" + label + "\"", ""},
      {"recorded.csv --export-json " + japanese, 0, "3 runs", japanese},
      {"--export-csv NUL recorded.csv", 0, "3 runs", ""},
      {"recorded.csv --export-csv RECORDED.CSV", 2, "would write over the input recorded.csv", ""},
      {"recorded.csv --export-json " + upper + " --export-csv " + lower, 2, "name the same file",
       ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.arguments);
    Output result = RunReport(dir.path(), c.arguments);
    EXPECT_EQ(result.code, c.code) << result.err;
    if (c.code == 2) {
      EXPECT_EQ(result.err.rfind("perfwatch-report: ", 0), 0u) << result.err;
      EXPECT_NE(result.err.find(c.shows), std::string::npos) << result.err;
      EXPECT_EQ(result.err.find('\n'), result.err.size() - 1) << result.err;
    } else {
      EXPECT_NE(result.out.find(c.shows), std::string::npos) << result.out;
    }
    std::vector<std::string> names;
    for (const auto& entry : std::filesystem::directory_iterator(dir.path())) {
      names.push_back(
          Utf16ToUtf8(entry.path().u16string().substr(dir.path().u16string().size() + 1)));
    }
    std::sort(names.begin(), names.end());
    std::vector<std::string> expected = {"labels.csv", "recorded.csv"};
    if (!c.file.empty()) {
      expected.push_back(c.file);
      std::filesystem::path written = dir.path() / std::filesystem::u8path(c.file);
      std::string start(14, '\0');
      std::ifstream(written, std::ios::binary).read(&start[0], 14);
      EXPECT_EQ(start, "{\"version\": 1,");
      std::filesystem::remove(written);
    }
    std::sort(expected.begin(), expected.end());
    EXPECT_EQ(names, expected);
  }
}

}  // namespace
