#include "log/performance_log.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "testing/temp_dir.h"

namespace {

using testing_support::ReadFile;
using testing_support::TempDir;
using testing_support::WriteFile;

constexpr char kHeader[] = "TIME,MEM,VMEM,TREADS,COMMENTS\r\n";

struct ExistingCase {
  const char* why;
  const char* before;  // null: no file yet
  const char* after;   // after one line "x\r\n"
};

TEST(PerformanceLogTest, AppendsToWhatTheFileHolds) {
  const ExistingCase cases[] = {
      {"no file: created with the header", nullptr, "TIME,MEM,VMEM,TREADS,COMMENTS\r\nx\r\n"},
      {"existing file: appended to", "old\r\n", "old\r\nx\r\n"},
      {"existing empty file: no header", "", "x\r\n"},
      {"no final line break: one is added", "old", "old\r\nx\r\n"},
      {"a lone carriage return is no line end", "old\r", "old\r\r\nx\r\n"},
  };
  for (const ExistingCase& c : cases) {
    SCOPED_TRACE(c.why);
    TempDir dir;
    std::string path = dir.File("performance.csv");
    if (c.before != nullptr) {
      WriteFile(path, c.before);
    }
    {
      PerformanceLog log;
      ASSERT_TRUE(log.Open(path.c_str())) << log.FailureText();
      EXPECT_TRUE(log.WriteLine("%s\r\n", "x"));
    }
    EXPECT_EQ(ReadFile(path), c.after);
  }
}

TEST(PerformanceLogTest, AddsTheMissingLineBreakOnlyOnce) {
  TempDir dir;
  std::string path = dir.File("performance.csv");
  WriteFile(path, "old");
  {
    PerformanceLog log;
    ASSERT_TRUE(log.Open(path.c_str()));
    EXPECT_TRUE(log.WriteLine("%s,%s\r\n", "a", "b"));
    EXPECT_TRUE(log.WriteLine("%s,%d\r\n", "c", -4));
  }
  EXPECT_EQ(ReadFile(path), "old\r\na,b\r\nc,-4\r\n");
}

TEST(PerformanceLogTest, SecondRunAppendsAfterTheFirst) {
  TempDir dir;
  std::string path = dir.File("performance.csv");
  for (const char* comment : {"first", "second"}) {
    PerformanceLog log;
    ASSERT_TRUE(log.Open(path.c_str()));
    EXPECT_TRUE(log.WriteLine("t,1,2,3,%s\r\n", comment));
  }
  EXPECT_EQ(ReadFile(path), std::string(kHeader) + "t,1,2,3,first\r\nt,1,2,3,second\r\n");
}

TEST(PerformanceLogTest, LeavesOutALineThatDoesNotFit) {
  TempDir dir;
  std::string path = dir.File("performance.csv");
  {
    PerformanceLog log;
    ASSERT_TRUE(log.Open(path.c_str()));
    std::string longText(PerformanceLog::kLineSize, 'x');
    EXPECT_FALSE(log.WriteLine("%s\r\n", longText.c_str()));
    EXPECT_EQ(log.LinesLost(), 1);
    std::string longest(PerformanceLog::kLineSize - 3, 'y');
    EXPECT_TRUE(log.WriteLine("%s\r\n", longest.c_str()));
  }
  EXPECT_EQ(ReadFile(path), kHeader + std::string(PerformanceLog::kLineSize - 3, 'y') + "\r\n");
}

TEST(PerformanceLogTest, RefusesWhatItCannotOpen) {
  TempDir dir;
  std::string path = dir.File("performance.csv");

  std::filesystem::create_directory(path);
  PerformanceLog onDirectory;
  EXPECT_FALSE(onDirectory.Open(path.c_str()));
  EXPECT_FALSE(onDirectory.IsOpen());
  EXPECT_STRNE(onDirectory.FailureText(), "");
  std::filesystem::remove(path);

  std::string missingDirectory = dir.File("missing/performance.csv");
  PerformanceLog inMissingDirectory;
  EXPECT_FALSE(inMissingDirectory.Open(missingDirectory.c_str()));
  EXPECT_FALSE(inMissingDirectory.WriteLine("x\r\n"));
}

TEST(PerformanceLogTest, HoldsTheFileAgainstASecondLog) {
  TempDir dir;
  std::string path = dir.File("performance.csv");
  {
    PerformanceLog first;
    ASSERT_TRUE(first.Open(path.c_str()));
    PerformanceLog second;
    EXPECT_FALSE(second.Open(path.c_str()));
    EXPECT_TRUE(first.WriteLine("mine\r\n"));
  }
  EXPECT_EQ(ReadFile(path), std::string(kHeader) + "mine\r\n");

  PerformanceLog afterwards;
  EXPECT_TRUE(afterwards.Open(path.c_str()));
}

}  // namespace
