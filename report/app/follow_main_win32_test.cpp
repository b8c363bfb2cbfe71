// perfwatch-report.exe --record and --follow, started from this test program as a console would
// start them, with the real perfwatch.exe beside it. Under Wine every field that perfwatch.exe
// writes is empty (Wine's counter service has no process counters), as for a process that is
// not running.

#include <windows.h>

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <nlohmann/json.hpp>
#include <sstream>
#include <string>
#include <vector>

#include "report/text_encoding.h"
#include "testing/perfwatch_process_win32.h"
#include "testing/temp_dir.h"

namespace {

using testing_support::PerfwatchProcess;
using testing_support::ReadFile;
using testing_support::TempDir;

std::wstring Wide(const std::string& utf8) {
  const std::u16string wide = Utf8ToUtf16(utf8);
  return std::wstring(wide.begin(), wide.end());
}

std::string ReadWide(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream content;
  content << in.rdbuf();
  return content.str();
}

size_t LineCount(const std::string& text) {
  size_t lines = 0;
  for (char c : text) {
    lines += c == '\n' ? 1 : 0;
  }
  return lines;
}

// A program from beside this test program (perfwatch-report.exe by default), started in
// directory, whose name may lie outside the ANSI code page, with arguments (UTF-8) on its
// command line as a console hands them over, in UTF-16; its standard output and error go to
// files of their own.
class ReportExe {
 public:
  ReportExe(const std::filesystem::path& directory, const std::string& arguments,
            const std::wstring& name = L"perfwatch-report.exe") {
    wchar_t self[MAX_PATH];
    const DWORD length = GetModuleFileNameW(nullptr, self, MAX_PATH);
    std::wstring program(self, length);
    program = program.substr(0, program.find_last_of(L"\\/") + 1) + name;
    SECURITY_ATTRIBUTES inherit{sizeof inherit, nullptr, TRUE};
    auto create = [&](const std::string& path) {
      return CreateFileA(path.c_str(), GENERIC_WRITE, FILE_SHARE_READ, &inherit, CREATE_ALWAYS,
                         FILE_ATTRIBUTE_NORMAL, nullptr);
    };
    HANDLE output = create(streams.File("stdout.txt"));
    HANDLE error = create(streams.File("stderr.txt"));
    STARTUPINFOW startup{};
    startup.cb = sizeof startup;
    startup.dwFlags = STARTF_USESTDHANDLES;
    startup.hStdOutput = output;
    startup.hStdError = error;
    startup.hStdInput = GetStdHandle(STD_INPUT_HANDLE);
    std::wstring commandLine = L"\"" + program + L"\" " + Wide(arguments);
    const std::wstring directoryText = directory.wstring();
    started = CreateProcessW(nullptr, &commandLine[0], nullptr, nullptr, TRUE, 0, nullptr,
                             directoryText.c_str(), &startup, &process) != 0;
    CloseHandle(output);
    CloseHandle(error);
  }
  ~ReportExe() {
    if (started) {
      Wait();
      CloseHandle(process.hProcess);
      CloseHandle(process.hThread);
    }
  }
  ReportExe(const ReportExe&) = delete;
  ReportExe& operator=(const ReportExe&) = delete;

  // The exit code, or STILL_ACTIVE when it has not ended within the time.
  DWORD Wait(DWORD timeoutMs = 60000) {
    WaitForSingleObject(process.hProcess, timeoutMs);
    DWORD code = STILL_ACTIVE;
    GetExitCodeProcess(process.hProcess, &code);
    return code;
  }
  DWORD ProcessId() const { return process.dwProcessId; }
  std::string Out() const { return ReadFile(streams.File("stdout.txt")); }
  std::string Err() const { return ReadFile(streams.File("stderr.txt")); }

 private:
  TempDir streams;
  PROCESS_INFORMATION process{};
  bool started = false;
};

TEST(FollowExeTest, RecordStartsPerfwatchExeAndStopsItThroughItsWindow) {
  // Under Wine the run has no values: the reader says so within a few samples and stops the
  // recorder by closing its window, long before its 100 samples.
  TempDir dir;
  const DWORD start = GetTickCount();
  ReportExe report(dir.path(), "--record \"-proc shopserver -time 200 -repeat 100\" --check");
  EXPECT_EQ(report.Wait(), 2u);
  EXPECT_LT(GetTickCount() - start, 10000u);
  EXPECT_EQ(report.Err(), "perfwatch-report: no process named shopserver is running\r\n");
  const std::string text = ReadFile(dir.File("performance.csv"));
  const size_t lines = LineCount(text);
  EXPECT_GE(lines, 4u) << text;  // the header and at least three samples
  EXPECT_LT(lines, 20u) << text;
  EXPECT_EQ(text.back(), '\n');
  EXPECT_NE(text.find(",,,,\r\n"), std::string::npos) << text;
  // It has ended: nothing more comes.
  Sleep(500);
  EXPECT_EQ(ReadFile(dir.File("performance.csv")), text);
}

TEST(FollowExeTest, FollowReadsTheFileThatPerfwatchExeWritesInADirectoryOfAWideName) {
  // perfwatch.exe shares its log for reading: the reader follows it while it is written, in a
  // directory whose name the ANSI code page lacks, and ends with it (--pid).
  TempDir root;
  const std::filesystem::path dir =
      root.path() / std::filesystem::u8path(
                        "\xD0\x96\xD1\x83\xD1\x80\xD0\xBD\xD0\xB0\xD0\xBB "
                        "\xE6\x97\xA5\xE6\x9C\xAC");  // Журнал 日本
  std::filesystem::create_directory(dir);
  ReportExe perfwatch(dir, "-proc shopserver -time 100 -repeat 15 -text followed",
                      L"perfwatch.exe");
  ReportExe report(dir, "--follow --check --pid " + std::to_string(perfwatch.ProcessId()) +
                            " --export-json out.json");
  EXPECT_EQ(perfwatch.Wait(), 0u);
  const DWORD ended = GetTickCount();
  EXPECT_EQ(report.Wait(), 3u) << report.Err();  // no values: inconclusive
  EXPECT_LT(GetTickCount() - ended, 3000u);
  const nlohmann::json json = nlohmann::json::parse(ReadWide(dir / "out.json"));
  ASSERT_EQ(json["runs"].size(), 1u) << json.dump();
  EXPECT_EQ(json["runs"][0]["label"], "followed");
  EXPECT_EQ(json["runs"][0]["samples"], 15);
  EXPECT_EQ(json["runs"][0]["empty"], 15);
  EXPECT_NE(report.Out().find("run 1 followed: inconclusive at its end ("), std::string::npos)
      << report.Out();
}

TEST(FollowExeTest, FollowReadsAUtf16LogOfAWideNameAsItGrows) {
  // A log that Windows PowerShell saved as UTF-16, under a name that the ANSI code page lacks,
  // appended to while it is followed: a line cut at a look is read once whole. The writer is
  // known by its process (--pid), here a perfwatch.exe run elsewhere that lasts two seconds.
  TempDir dir;
  const std::string name = "\xD0\xBF\xD1\x80\xD0\xB8\xD0\xBC\xD0\xB5\xD1\x80.csv";  // пример.csv
  const std::filesystem::path log = dir.path() / std::filesystem::u8path(name);
  std::u16string lines = u"\uFEFFTIME,MEM,VMEM,TREADS,COMMENTS\r\n";
  for (int i = 0; i < 12; ++i) {
    lines += u"10:00:" + std::u16string(i < 10 ? u"0" : u"") + Utf8ToUtf16(std::to_string(i)) +
             u" AM,1048576,2097152,3," + (i == 0 ? u"\u041F\u0440\u0438\u043C\u0435\u0440" : u"") +
             u"\r\n";
  }
  std::string bytes;
  for (char16_t unit : lines) {
    bytes += static_cast<char>(unit & 0xFF);
    bytes += static_cast<char>(unit >> 8);
  }
  const size_t cut = bytes.size() / 2 + 1;  // within a line, and within a code unit
  {
    std::ofstream out(log, std::ios::binary);
    out << bytes.substr(0, cut);
  }
  TempDir elsewhere;
  PerfwatchProcess writer(elsewhere.path(), "-proc shopserver -time 100 -repeat 20");
  ASSERT_TRUE(writer.started());
  ReportExe report(dir.path(), "--follow --check --pid " + std::to_string(writer.processId()) +
                                   " --export-json - " + name);
  Sleep(700);
  {
    std::ofstream out(log, std::ios::binary | std::ios::app);
    out << bytes.substr(cut);
  }
  EXPECT_EQ(writer.Wait(), 0u);
  EXPECT_EQ(report.Wait(), 3u) << report.Err();
  EXPECT_EQ(report.Err(), "");
  const nlohmann::json json = nlohmann::json::parse(report.Out());
  ASSERT_EQ(json["runs"].size(), 1u) << json.dump();
  EXPECT_EQ(json["runs"][0]["file"], name);
  EXPECT_EQ(json["runs"][0]["label"],
            "\xD0\x9F\xD1\x80\xD0\xB8\xD0\xBC\xD0\xB5\xD1\x80");  // Пример
  EXPECT_EQ(json["runs"][0]["samples"], 12);
}

}  // namespace
