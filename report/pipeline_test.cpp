/*
 * Writes logs into a temporary directory and reads them back through ReadLogFile, checking the
 * runs that the sink collects and the result returned. The cases cover numbering, paths that
 * cannot be read, a file longer than one read, and parsing on several threads. The last one takes
 * the reading without workers as the reference for the reading with three.
 */
#include "report/pipeline.h"

#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

#include "log/time_text.h"
#include "testing/report_runs.h"
#include "testing/temp_dir.h"

namespace {

using testing_support::DescribeRun;
using testing_support::TempDir;
using testing_support::WriteFile;

constexpr char kHeader[] = "TIME,MEM,VMEM,TREADS,COMMENTS\r\n";

TEST(PipelineTest, NumbersRunsAcrossFilesAndNamesTheFile) {
  TempDir dir;
  std::string path = dir.File("second.csv");
  WriteFile(path, "02:03:04 PM,1,2,3,a\r\n02:03:05 PM,1,2,3,b\r\n");
  std::vector<std::string> files;
  std::vector<int> indexes;
  // The :: is needed: inside a test body, plain Run finds the member function of testing::Test.
  LogFileRead read = ReadLogFile(path, "second.csv", 4, [&](const ::Run& run) {
    files.push_back(run.file);
    indexes.push_back(run.index);
  });
  ASSERT_TRUE(read.ok);
  EXPECT_EQ(read.nextIndex, 6);
  EXPECT_EQ(indexes, (std::vector<int>{4, 5}));
  EXPECT_EQ(files, (std::vector<std::string>{"second.csv", "second.csv"}));
}

TEST(PipelineTest, SaysWhyAFileCannotBeRead) {
  TempDir dir;
  const auto Read = [](const std::string& path) {
    return ReadLogFile(path, path, 1, [](const ::Run&) {});
  };
  LogFileRead missing = Read(dir.File("missing.csv"));
  EXPECT_FALSE(missing.ok);
  EXPECT_EQ(missing.failure, "No such file or directory");
  LogFileRead directory = Read(dir.path().string());
  EXPECT_FALSE(directory.ok);
  EXPECT_FALSE(directory.failure.empty());
}

TEST(PipelineTest, ReadsRunsLongerThanOneReadOfTheFile) {
  // More than the reader's buffer, so that lines straddle reads of the file.
  TempDir dir;
  std::string path = dir.File("long.csv");
  std::string content = "12:00:00 AM,1,2,3,long\r\n";
  const int lines = 100000;
  for (int i = 1; i < lines; ++i) {
    // The time stays the same and only the first line has a comment, so all lines make one run; i
    // in the third column shows a line lost, doubled or out of order.
    content += "12:00:00 AM,1," + std::to_string(i) + ",3,\r\n";
  }
  WriteFile(path, content);
  std::vector<::Run> runs;
  LogFileRead read =
      ReadLogFile(path, "long.csv", 1, [&](const ::Run& run) { runs.push_back(run); });
  ASSERT_TRUE(read.ok);
  ASSERT_EQ(runs.size(), 1u);
  ASSERT_EQ(runs[0].samples.size(), static_cast<size_t>(lines));
  for (int i = 0; i < lines; ++i) {
    ASSERT_EQ(runs[0].samples[static_cast<size_t>(i)][Metric::kVmem], i == 0 ? 2 : i);
  }
}

TEST(PipelineTest, ParsingOnSeveralThreadsGivesTheSameRuns) {
  // A file of many pieces for the parsing threads, with every kind of line and lines of one
  // second, so that runs, comments, shared seconds and skipped lines cross the pieces' ends.
  TempDir dir;
  std::string path = dir.File("mixed.csv");
  std::string content = kHeader;
  for (int i = 0; i < 120000; ++i) {
    // Three lines share each second; i / 3 ends at 39999, which is 11:06:39, so the clock never
    // wraps.
    int second = i / 3 % 86400;
    char time[kTimeTextSize];
    FormatTimeText({second / 3600, second / 60 % 60, second % 60}, time);
    std::string line = std::string(time) + "," + std::to_string(i) + ",," + std::to_string(i % 9);
    switch (i % 997) {
      case 0:
        // The comma inside the quotes belongs to the comment and must not end the field.
        content += line + ",\"run, " + std::to_string(i) + "\"\r\n";
        break;
      case 1:
        content += "garbage " + std::to_string(i) + "\r\n";
        break;
      case 2:
        content += kHeader;
        break;
      default:
        content += line + (i % 2 == 0 ? ",\r\n" : ",\n");
    }
  }
  content += "02:03:04 PM,1,2";  // cut
  WriteFile(path, content);
  auto read = [&](int workers) {
    std::vector<std::string> runs;
    LogFileRead result = ReadLogFile(
        path, "mixed.csv", 1, [&](const ::Run& run) { runs.push_back(DescribeRun(run)); }, workers);
    // Not ASSERT_TRUE, whose bare return does not compile in a lambda that returns a value.
    EXPECT_TRUE(result.ok);
    return std::make_pair(runs, std::make_pair(result.skipped.count, result.skipped.firstLine));
  };
  auto alone = read(0);
  EXPECT_GT(alone.first.size(), 200u);
  // i % 997 is 1 for 121 values of i (1, 998, up to 119641): the garbage lines alone make the
  // count, and neither the repeated headers nor the cut last line add to it.
  EXPECT_EQ(alone.second.first, 121);
  EXPECT_EQ(read(3), alone);
}

}  // namespace
