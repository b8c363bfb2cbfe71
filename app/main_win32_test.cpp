// perfwatch.exe, end to end, started from this test program like any Windows program would.

#include <windows.h>

#include <gtest/gtest.h>

#include <cstdlib>
#include <regex>
#include <sstream>
#include <string>
#include <vector>

#include "testing/perfwatch_process_win32.h"
#include "testing/temp_dir.h"

namespace {

using testing_support::PerfwatchProcess;
using testing_support::ReadFile;
using testing_support::TempDir;
using testing_support::WriteFile;

constexpr char kHeader[] = "TIME,MEM,VMEM,TREADS,COMMENTS\r\n";

struct WindowSearch {
  DWORD processId;
  HWND found;
};

BOOL CALLBACK MatchWindow(HWND window, LPARAM lParam) {
  WindowSearch* search = reinterpret_cast<WindowSearch*>(lParam);
  DWORD owner = 0;
  GetWindowThreadProcessId(window, &owner);
  char className[64] = {};
  GetClassNameA(window, className, sizeof className);
  if (owner == search->processId && std::string(className) == "VORTANGLEBRIX") {
    search->found = window;
    return FALSE;
  }
  return TRUE;
}

// The host window of a perfwatch process, waiting for it to appear.
HWND FindHostWindow(DWORD processId) {
  WindowSearch search{processId, nullptr};
  for (int i = 0; i < 500 && search.found == nullptr; ++i) {
    EnumWindows(MatchWindow, reinterpret_cast<LPARAM>(&search));
    if (search.found == nullptr) {
      Sleep(10);
    }
  }
  return search.found;
}

std::vector<std::string> Lines(const std::string& text) {
  std::vector<std::string> lines;
  std::istringstream in(text);
  for (std::string line; std::getline(in, line);) {
    lines.push_back(line);
  }
  return lines;
}

TEST(PerfwatchWin32Test, WithoutAProcessEndsAtOnceAndTouchesNoFile) {
  // --help and --version too: a program without a console has nowhere to print them.
  for (const char* arguments :
       {"", "-time 100", "-proc", "-proc  notepad", "--help", "--version"}) {
    SCOPED_TRACE(arguments);
    TempDir dir;
    PerfwatchProcess perfwatch(dir.path(), arguments);
    ASSERT_TRUE(perfwatch.started());
    EXPECT_EQ(perfwatch.Wait(), 0u);
    EXPECT_TRUE(std::filesystem::is_empty(dir.path()));
  }
}

TEST(PerfwatchWin32Test, WritesOneLinePerSampleWithTheCommentFirst) {
  TempDir dir;
  PerfwatchProcess perfwatch(dir.path(), "-proc notepad -time 100 -repeat 3 -text a,b");
  ASSERT_TRUE(perfwatch.started());
  EXPECT_EQ(perfwatch.Wait(), 0u);
  std::string text = ReadFile(dir.File("performance.csv"));
  ASSERT_EQ(text.rfind(kHeader, 0), 0u) << text;
  std::vector<std::string> lines = Lines(text);
  ASSERT_EQ(lines.size(), 4u) << text;
  // Wine's counter service has no process counters, so every read fails, as for a missing
  // instance on Windows: the fields are empty and the columns stay.
  const std::regex first("\\d\\d:\\d\\d:\\d\\d [AP]M,,,,\"a,b\"\r");
  const std::regex later("\\d\\d:\\d\\d:\\d\\d [AP]M,,,,\r");
  EXPECT_TRUE(std::regex_match(lines[1], first)) << lines[1];
  EXPECT_TRUE(std::regex_match(lines[2], later)) << lines[2];
  EXPECT_TRUE(std::regex_match(lines[3], later)) << lines[3];
}

struct CutCase {
  const char* why;
  std::string comment;
  // The comment written, in Windows-1252 and in the Japanese code page 932; null where the
  // comment has no meaning in that code page.
  const char* in1252;
  const char* in932;
};

// The comment's bytes as the machine's code page has them, up to the limit of 255. Run once as
// found (Wine gives 1252 in most locales) and once by tests.cmake in a Japanese locale, with
// PERFWATCH_TEST_CODE_PAGE naming the code page that that run must have.
TEST(PerfwatchWin32Test, CommentIsCutInTheAnsiCodePage) {
  const std::string x253(253, 'x');
  const std::string x254(254, 'x');
  const std::string threeEllipses = x253 +
                                    "\x85\x85\x85"
                                    "end";
  const std::string twoEllipses = x253 + "\x85\x85";
  const std::string degrees(300, '\xB0');
  const std::string cutDegrees(255, '\xB0');
  const std::string lowQuote = x254 + "\x82";
  const std::string equalsSigns = x253 + "\x81\x81\x81\x81";
  const std::string oneEqualsSign = x253 + "\x81\x81";
  const CutCase cases[] = {
      {"letters in 0x80 to 0xBF are characters of their own, not pieces of one", threeEllipses,
       twoEllipses.c_str(), nullptr},
      {"a comment of such letters alone is cut at 255 bytes, not emptied", degrees,
       cutDegrees.c_str(), cutDegrees.c_str()},
      {"the cut falls between characters: after 1252's low quote, before 932's whole hiragana a",
       x254 + "\x82\xA0"
              "end",
       lowQuote.c_str(), x254.c_str()},
      {"a trail byte with the value of a lead byte is not taken for one", equalsSigns, nullptr,
       oneEqualsSign.c_str()},
  };
  UINT codePage = GetACP();
  if (const char* wanted = std::getenv("PERFWATCH_TEST_CODE_PAGE")) {
    ASSERT_EQ(codePage, static_cast<UINT>(std::atoi(wanted)));
  }
  if (codePage != 1252 && codePage != 932) {
    GTEST_SKIP() << "no cases for the code page " << codePage;
  }
  for (const CutCase& c : cases) {
    const char* expected = codePage == 1252 ? c.in1252 : c.in932;
    if (expected == nullptr) {
      continue;
    }
    SCOPED_TRACE(c.why);
    TempDir dir;
    PerfwatchProcess perfwatch(dir.path(), "-proc notepad -repeat 1 -text " + c.comment);
    ASSERT_TRUE(perfwatch.started());
    EXPECT_EQ(perfwatch.Wait(), 0u);
    std::vector<std::string> lines = Lines(ReadFile(dir.File("performance.csv")));
    ASSERT_EQ(lines.size(), 2u);
    EXPECT_EQ(lines[1].substr(lines[1].find(",,,,") + 4), std::string(expected) + "\r");
  }
}

TEST(PerfwatchWin32Test, SecondRunInTheSameDirectoryWritesNothing) {
  TempDir dir;
  std::string path = dir.File("performance.csv");
  PerfwatchProcess first(dir.path(), "-proc notepad -time 100 -repeat 4 -text 1st");
  ASSERT_TRUE(first.started());
  ASSERT_NE(FindHostWindow(first.processId()), nullptr);
  PerfwatchProcess second(dir.path(), "-proc notepad -time 100 -repeat 2 -text 2nd");
  EXPECT_EQ(second.Wait(), 1u);
  EXPECT_EQ(first.Wait(), 0u);
  std::string text = ReadFile(path);
  EXPECT_EQ(Lines(text).size(), 5u) << text;
  EXPECT_EQ(text.find("2nd"), std::string::npos);
}

TEST(PerfwatchWin32Test, ClosingTheHiddenWindowStopsTheRunEarly) {
  TempDir dir;
  std::string path = dir.File("performance.csv");
  WriteFile(path, "before\r\n");
  PerfwatchProcess perfwatch(dir.path(), "-proc notepad -time 100 -repeat 500");
  ASSERT_TRUE(perfwatch.started());
  HWND window = FindHostWindow(perfwatch.processId());
  ASSERT_NE(window, nullptr);
  EXPECT_FALSE(IsWindowVisible(window));
  // Let a few lines go in, and look at them meanwhile: the run shares its file for reading.
  Sleep(500);
  EXPECT_EQ(ReadFile(path).rfind("before\r\n", 0), 0u);
  Sleep(500);

  PostMessageA(window, WM_CLOSE, 0, 0);
  EXPECT_EQ(perfwatch.Wait(10000), 0u);
  std::string text = ReadFile(path);
  EXPECT_EQ(text.rfind("before\r\n", 0), 0u);
  EXPECT_EQ(text.back(), '\n');
  std::vector<std::string> lines = Lines(text);
  EXPECT_LT(lines.size(), 500u);
  for (const std::string& line : lines) {
    EXPECT_EQ(line.back(), '\r') << line;
  }
}

TEST(PerfwatchWin32Test, LogThatCannotBeOpenedGivesExitCodeOne) {
  TempDir dir;
  std::filesystem::create_directory(dir.File("performance.csv"));
  PerfwatchProcess perfwatch(dir.path(), "-proc notepad -repeat 500");
  EXPECT_EQ(perfwatch.Wait(), 1u);
}

}  // namespace
