// perfwatch-report.exe, end to end, started from this test program as a console would start it.

#include <windows.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <regex>
#include <sstream>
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
// going to output, its standard error to error and its standard input from input where given;
// returns its exit code.
DWORD RunReportTo(HANDLE output, const std::filesystem::path& directory,
                  const std::string& arguments, HANDLE error = GetStdHandle(STD_ERROR_HANDLE),
                  HANDLE input = nullptr) {
  wchar_t self[MAX_PATH];
  DWORD length = GetModuleFileNameW(nullptr, self, MAX_PATH);
  std::wstring program(self, length);
  program = program.substr(0, program.find_last_of(L"\\/") + 1) + L"perfwatch-report.exe";
  STARTUPINFOW startup{};
  startup.cb = sizeof startup;
  startup.dwFlags = STARTF_USESTDHANDLES;
  startup.hStdOutput = output;
  startup.hStdError = error;
  startup.hStdInput = input != nullptr ? input : GetStdHandle(STD_INPUT_HANDLE);
  std::wstring commandLine = L"\"" + program + L"\" " + Wide(arguments);
  std::wstring directoryText = directory.wstring();
  PROCESS_INFORMATION process{};
  DWORD code = STILL_ACTIVE;
  if (CreateProcessW(nullptr, &commandLine[0], nullptr, nullptr, TRUE, 0, nullptr,
                     directoryText.c_str(), &startup, &process) != 0) {
    WaitForSingleObject(process.hProcess, 60000);
    GetExitCodeProcess(process.hProcess, &code);
    CloseHandle(process.hProcess);
    CloseHandle(process.hThread);
  }
  return code;
}

// Runs perfwatch-report.exe with its standard output and error going to files, and its standard
// input from the file inputPath where named.
Output RunReport(const std::filesystem::path& directory, const std::string& arguments,
                 const std::string& inputPath = "") {
  TempDir outputDir;
  SECURITY_ATTRIBUTES inherit{sizeof inherit, nullptr, TRUE};
  auto create = [&](const std::string& path) {
    return CreateFileA(path.c_str(), GENERIC_WRITE, FILE_SHARE_READ, &inherit, CREATE_ALWAYS,
                       FILE_ATTRIBUTE_NORMAL, nullptr);
  };
  HANDLE output = create(outputDir.File("stdout.txt"));
  HANDLE error = create(outputDir.File("stderr.txt"));
  HANDLE input = inputPath.empty()
                     ? nullptr
                     : CreateFileA(inputPath.c_str(), GENERIC_READ, FILE_SHARE_READ, &inherit,
                                   OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
  Output result;
  result.code = RunReportTo(output, directory, arguments, error, input);
  CloseHandle(output);
  CloseHandle(error);
  if (input != nullptr) {
    CloseHandle(input);
  }
  result.out = ReadFile(outputDir.File("stdout.txt"));
  result.err = ReadFile(outputDir.File("stderr.txt"));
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

  // The same log from standard input, its bytes as they are, named "-".
  Output piped = RunReport(testdata, "--export-json - -", (testdata / "recorded.csv").string());
  EXPECT_EQ(piped.code, 0u);
  std::string expected = ReadFile((testdata / "recorded.json").string());
  const std::string named = "\"file\":\"recorded.csv\"";
  for (size_t at; (at = expected.find(named)) != std::string::npos;) {
    expected.replace(at, named.size(), "\"file\":\"-\"");
  }
  EXPECT_EQ(piped.out, expected);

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
      // A path that begins with '/' (Wine takes this one from the root of the Linux machine, where
      // "/check" may be missing or a directory: either way it is a file that cannot be read).
      {PERFWATCH_REPORT_TESTDATA "/recorded.csv", 0, "3 runs: 1 grows", ""},
      {"/check recorded.csv", 2, "perfwatch-report: /check: ", ""},
      {"/runs:last recorded.csv", 2, "perfwatch-report: /runs:last: ", ""},
      {"/help", 2, "perfwatch-report: /help: ", ""},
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

// CON and CONOUT$, in any case, name the console, which an export takes for standard output, as
// "-": it takes the place of the table, and two such exports are a usage error, as is one to the
// file that standard output already goes to. Standard output here is a file, as a console's ">"
// or ">>" opens it.
TEST(PerfwatchReportExeTest, AnExportToStandardOutputByAnyNameTakesThePlaceOfTheTable) {
  TempDir dir;
  std::filesystem::copy_file(std::filesystem::path(PERFWATCH_REPORT_TESTDATA) / "recorded.csv",
                             dir.path() / "recorded.csv");
  const std::string csv = RunReport(dir.path(), "recorded.csv --export-csv -").out;
  ASSERT_EQ(csv.rfind("file,index,", 0), 0u) << csv;
  struct Case {
    std::string arguments;
    std::string before;  // out.txt before the report, which then appends to it; "-" for none
    DWORD code;
    std::string out;  // what out.txt holds after it
    std::string err;  // a part of standard error, for a code of 2
  };
  const Case cases[] = {
      {"recorded.csv --export-csv CON", "-", 0, csv, ""},
      {"recorded.csv --export-csv con", "-", 0, csv, ""},
      {"recorded.csv --export-csv CONOUT$", "-", 0, csv, ""},
      {"recorded.csv --export-csv \\\\.\\conout$", "-", 0, csv, ""},
      {"recorded.csv --export-json - --export-csv Con", "-", 2, "",
       "only one export can go to standard output: --export-json - and --export-csv Con"},
      {"recorded.csv --export-json out.txt", "-", 2, "",
       "--export-json out.txt is where standard output goes: use - to write it there"},
      {"recorded.csv --export-json OUT.TXT", "kept\n", 2, "kept\n", "is where standard output"},
      {"recorded.csv --export-csv NUL --export-json CON", "-", 0,
       RunReport(dir.path(), "recorded.csv --export-json -").out, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.arguments);
    const std::string out = dir.File("out.txt");
    std::filesystem::remove(out);
    if (c.before != "-") {
      WriteFile(out, c.before);
    }
    SECURITY_ATTRIBUTES inherit{sizeof inherit, nullptr, TRUE};
    HANDLE output =
        CreateFileA(out.c_str(), c.before != "-" ? FILE_APPEND_DATA : GENERIC_WRITE,
                    FILE_SHARE_READ | FILE_SHARE_WRITE, &inherit, OPEN_ALWAYS, 0, nullptr);
    ASSERT_NE(output, INVALID_HANDLE_VALUE);
    HANDLE error = CreateFileA(dir.File("err.txt").c_str(), GENERIC_WRITE, FILE_SHARE_READ,
                               &inherit, CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
    DWORD code = RunReportTo(output, dir.path(), c.arguments, error);
    CloseHandle(output);
    CloseHandle(error);
    EXPECT_EQ(code, c.code);
    EXPECT_EQ(ReadFile(out), c.out);
    const std::string err = ReadFile(dir.File("err.txt"));
    if (c.code == 2) {
      EXPECT_EQ(err.rfind("perfwatch-report: ", 0), 0u) << err;
      EXPECT_NE(err.find(c.err), std::string::npos) << err;
    }
    for (const auto& entry : std::filesystem::directory_iterator(dir.path())) {
      EXPECT_NE(entry.path().filename().string()[0], '.') << entry.path();
    }
  }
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
