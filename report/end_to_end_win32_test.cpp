// perfwatch-report.exe, end to end, started from this test program as a console would start it.

#include <windows.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <regex>
#include <sstream>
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
// standard output going to output; returns its exit code.
DWORD RunReportTo(HANDLE output, const std::filesystem::path& directory,
                  const std::string& arguments) {
  char self[MAX_PATH];
  DWORD length = GetModuleFileNameA(nullptr, self, sizeof self);
  std::string program(self, length);
  program = program.substr(0, program.find_last_of("\\/") + 1) + "perfwatch-report.exe";
  STARTUPINFOA startup{};
  startup.cb = sizeof startup;
  startup.dwFlags = STARTF_USESTDHANDLES;
  startup.hStdOutput = output;
  startup.hStdError = GetStdHandle(STD_ERROR_HANDLE);
  startup.hStdInput = GetStdHandle(STD_INPUT_HANDLE);
  std::string commandLine = "\"" + program + "\" " + arguments;
  std::string directoryText = directory.string();
  PROCESS_INFORMATION process{};
  DWORD code = STILL_ACTIVE;
  if (CreateProcessA(nullptr, &commandLine[0], nullptr, nullptr, TRUE, 0, nullptr,
                     directoryText.c_str(), &startup, &process) != 0) {
    WaitForSingleObject(process.hProcess, 60000);
    GetExitCodeProcess(process.hProcess, &code);
    CloseHandle(process.hProcess);
    CloseHandle(process.hThread);
  }
  return code;
}

// Runs perfwatch-report.exe with its standard output going to a file.
Output RunReport(const std::filesystem::path& directory, const std::string& arguments) {
  TempDir outputDir;
  std::string outputPath = outputDir.File("stdout.txt");
  SECURITY_ATTRIBUTES inherit{sizeof inherit, nullptr, TRUE};
  HANDLE output = CreateFileA(outputPath.c_str(), GENERIC_WRITE, FILE_SHARE_READ, &inherit,
                              CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
  Output result;
  result.code = RunReportTo(output, directory, arguments);
  CloseHandle(output);
  result.out = ReadFile(outputPath);
  return result;
}

std::vector<std::string> Lines(const std::string& text) {
  std::vector<std::string> lines;
  std::istringstream stream(text);
  for (std::string line; std::getline(stream, line);) {
    lines.push_back(line.substr(0, line.find('\r')));
  }
  return lines;
}

// The column names of the table's heading line, in order.
std::vector<std::string> Headings(const std::vector<std::string>& lines) {
  std::vector<std::string> names;
  for (const std::string& line : lines) {
    if (line.rfind("run  ", 0) == 0) {
      std::istringstream fields(std::regex_replace(line, std::regex("  +"), "\t"));
      for (std::string name; std::getline(fields, name, '\t');) {
        names.push_back(name);
      }
      break;
    }
  }
  return names;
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

TEST(PerfwatchReportExeTest, TableFitsTheConsoleOrColumns) {
  const std::filesystem::path testdata = PERFWATCH_REPORT_TESTDATA;
  const std::vector<std::string> narrow = {"run",  "label",      "samples", "span",
                                           "peak", "VMEM trend", "verdict"};

  // A file gets the full width, unless COLUMNS says otherwise.
  Output full = RunReport(testdata, "long_labels.csv");
  EXPECT_EQ(Headings(Lines(full.out)).size(), 15u) << full.out;
  ASSERT_NE(SetEnvironmentVariableA("COLUMNS", "80"), 0);
  Output fitted = RunReport(testdata, "long_labels.csv");
  SetEnvironmentVariableA("COLUMNS", nullptr);
  EXPECT_EQ(Headings(Lines(fitted.out)), narrow) << fitted.out;
  for (const std::string& line : Lines(fitted.out)) {
    EXPECT_LE(line.size(), 80u) << line;
  }

  // A console of 98 columns, read back from the console's own screen. The table leaves the last
  // column free, where a real console would wrap a full line by itself and the line feed after
  // it then leave an empty row: 97 are one too few for the first and last VMEM.
  SECURITY_ATTRIBUTES inherit{sizeof inherit, nullptr, TRUE};
  const auto NewScreen = [&] {
    return CreateConsoleScreenBuffer(GENERIC_READ | GENERIC_WRITE,
                                     FILE_SHARE_READ | FILE_SHARE_WRITE, &inherit,
                                     CONSOLE_TEXTMODE_BUFFER, nullptr);
  };
  HANDLE screen = NewScreen();
  bool ownConsole = false;
  if (screen == INVALID_HANDLE_VALUE) {
    // No console to make a screen in (Wine gives a program started from Unix one of its own
    // kind): a console of the test's own.
    FreeConsole();
    ownConsole = AllocConsole() != 0;
    screen = NewScreen();
  }
  ASSERT_NE(screen, INVALID_HANDLE_VALUE) << GetLastError();
  constexpr SHORT kWidth = 98;
  ASSERT_NE(SetConsoleScreenBufferSize(screen, {kWidth, 200}), 0);
  SMALL_RECT window = {0, 0, kWidth - 1, 24};
  ASSERT_NE(SetConsoleWindowInfo(screen, TRUE, &window), 0);
  EXPECT_EQ(RunReportTo(screen, testdata, "long_labels.csv"), 0u);
  std::vector<std::string> rows;
  for (SHORT row = 0; row < 200; ++row) {
    char text[kWidth];
    DWORD read = 0;
    ReadConsoleOutputCharacterA(screen, text, kWidth, {0, row}, &read);
    std::string line(text, read);
    rows.push_back(line.erase(line.find_last_not_of(' ') + 1));
  }
  CloseHandle(screen);
  if (ownConsole) {
    FreeConsole();
  }
  std::string screenText;
  for (const std::string& row : rows) {
    screenText += row + "\n";
  }
  SCOPED_TRACE(screenText.substr(0, screenText.find_last_not_of('\n') + 1));
  EXPECT_EQ(Headings(rows), narrow);
  // Each line of the table on a screen row of its own: no empty row but the one before the
  // tally.
  auto heading = std::find_if(rows.begin(), rows.end(),
                              [](const std::string& row) { return row.rfind("run  ", 0) == 0; });
  auto empty = std::find(heading, rows.end(), "");
  ASSERT_LT(empty + 1, rows.end());
  EXPECT_EQ(empty[1].rfind("5 runs: ", 0), 0u) << empty[1];
}

}  // namespace
