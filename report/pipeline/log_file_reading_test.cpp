/*
 * Feeds files written to a temporary directory through ReadLogFile and checks the runs, run
 * numbers and skipped lines that come out. Both ReadPath helpers open a real InputFile and pass
 * its reads on, so cutting, parsing and joining are tested together. Several tests repeat one
 * input with no parsing threads and with some, and expect equal results. The sink lambdas fill
 * local vectors without a lock, because one thread at a time calls the sink and the vectors are
 * looked at only after ReadLogFile returns.
 */
#include "report/pipeline/log_file_reading.h"

#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

#include "log/time_text.h"
#include "report/read/input_file.h"
#include "testing/report_runs.h"
#include "testing/temp_dir.h"

namespace {

using testing_support::DescribeRun;
using testing_support::TempDir;
using testing_support::WriteFile;

constexpr char kHeader[] = "TIME,MEM,VMEM,TREADS,COMMENTS\r\n";

// Reads the file at path as the report reads it.
LogFileRead ReadPath(const std::string& path, const std::string& name, int firstIndex,
                     const RunSink& sink, ReadSettings settings) {
  // May be a local: the read callback runs only on the calling thread, inside ReadLogFile. A
  // failed open is an EXPECT, since gtest's ASSERT cannot be used in a function that returns a
  // value.
  InputFile input;
  EXPECT_TRUE(input.Open(path)) << input.Failure();
  return ReadLogFile([&](char* data, size_t size) { return input.Read(data, size); }, name,
                     firstIndex, sink, settings);
}

// Leaves pool and budget null, so no sample memory is lent and the joining step never waits for
// room.
LogFileRead ReadPath(const std::string& path, const std::string& name, int firstIndex,
                     const RunSink& sink, int parseWorkers = 0) {
  ReadSettings settings;
  settings.parseWorkers = parseWorkers;
  return ReadPath(path, name, firstIndex, sink, settings);
}

TEST(PipelineTest, NumbersRunsAcrossFilesAndNamesTheFile) {
  TempDir dir;
  std::string path = dir.File("second.csv");
  WriteFile(path, "02:03:04 PM,1,2,3,a\r\n02:03:05 PM,1,2,3,b\r\n");
  std::vector<std::string> files;
  std::vector<int> indexes;
  LogFileRead read = ReadPath(path, "second.csv", 4, [&](const ::Run& run) {
    files.push_back(run.file);
    indexes.push_back(run.index);
  });
  ASSERT_TRUE(read.ok);
  // Two runs from 4 on take the numbers 4 and 5, so the next file would start at 6.
  EXPECT_EQ(read.nextIndex, 6);
  EXPECT_EQ(indexes, (std::vector<int>{4, 5}));
  EXPECT_EQ(files, (std::vector<std::string>{"second.csv", "second.csv"}));
}

TEST(PipelineTest, SkipsLinesLongerThanAnyLogLine) {
  // Lines that no piece holds whole, read on one thread and on several; the lines around them
  // are read as usual.
  TempDir dir;
  struct Case {
    const char* what;
    std::string content;
    std::vector<std::string> runs;
    int64_t firstSkipped;
  };
  const std::string before = std::string(kHeader) + "10:00:00 AM,1,2,3,before\r\n";
  const std::string after = "10:00:01 AM,4,5,6,after\r\n";
  const std::vector<std::string> both = {"run 1 \"before\" 10:00:00 AM | 0:1,2,3",
                                         "run 2 \"after\" 10:00:01 AM | 0:4,5,6"};
  // The cutter splits the 400000-byte line, as a piece stops filling once it has 262144 bytes. The
  // file with 100000 is a single piece, so there the length limit given to ParseLines does the
  // skipping. The NUL bytes have no line feed, so PassOverLongLine runs to the end of the file and
  // the last piece is empty.
  const Case cases[] = {
      {"a line longer than a piece", before + std::string(400000, 'z') + "\r\n" + after, both, 3},
      {"a line that is a sample but for its length",
       before + "10:00:00 AM,1,2,3," + std::string(100000, 'z') + "\r\n" + after, both, 3},
      {"a megabyte of NUL bytes, all the file", std::string(1000000, '\0'), {}, 1},
      {"the same after the lines", before + after + std::string(1000000, '\0'), both, 4},
  };
  for (const Case& c : cases) {
    std::string path = dir.File("long.csv");
    WriteFile(path, c.content);
    for (int workers : {0, 3}) {
      std::vector<std::string> runs;
      LogFileRead read = ReadPath(
          path, "long.csv", 1, [&](const ::Run& run) { runs.push_back(DescribeRun(run)); },
          workers);
      EXPECT_TRUE(read.ok) << c.what;
      EXPECT_EQ(runs, c.runs) << c.what;
      // The cutter closes the head of a long line with a line feed of its own and drops the rest,
      // so the line counts once however many reads it spans.
      EXPECT_EQ(read.skipped.count, 1) << c.what;
      EXPECT_EQ(read.skipped.firstLine, c.firstSkipped) << c.what;
    }
  }
}

TEST(PipelineTest, ReadsALogThatWindowsPowerShellSavedAsUtf16) {
  // Get-Content performance.csv > copy.csv: UTF-16 LE with its byte-order mark, the comment's
  // Windows-1252 letters as their characters.
  TempDir dir;
  std::string path = dir.File("copy.csv");
  const std::u16string log =
      u"\uFEFFTIME,MEM,VMEM,TREADS,COMMENTS\r\n02:03:04 PM,1,2,3,caf\u00E9\r\n"
      u"02:03:05 PM,4,5,6,\r\n";
  std::string bytes;
  // Low byte first makes it little-endian: U+FEFF becomes FF FE, and U+00E9 becomes E9 00, which
  // must come out as C3 A9 in UTF-8.
  for (char16_t unit : log) {
    bytes += static_cast<char>(unit & 0xFF);
    bytes += static_cast<char>(unit >> 8);
  }
  WriteFile(path, bytes);
  std::vector<std::string> runs;
  LogFileRead read =
      ReadPath(path, "copy.csv", 1, [&](const ::Run& run) { runs.push_back(DescribeRun(run)); });
  ASSERT_TRUE(read.ok);
  EXPECT_EQ(read.skipped.count, 0);
  EXPECT_EQ(runs,
            std::vector<std::string>{"run 1 \"caf\xC3\xA9\" 02:03:04 PM | 0:1,2,3 | 1:4,5,6"});
}

TEST(PipelineTest, SpreadsASecondThatGoesOnThroughManyPiecesAcrossAllItsLines) {
  // 1000 lines of one second, through pieces of a few lines each: each line gets its share of
  // the second once the second has ended, as if the file were one piece.
  TempDir dir;
  std::string path = dir.File("second.csv");
  std::string content = "10:00:00 AM,0,1,1,one second\r\n";
  for (int i = 1; i < 1000; ++i) {
    content += "10:00:00 AM," + std::to_string(i) + ",1,1,\r\n";
  }
  content += "10:00:01 AM,1000,1,1,\r\n10:00:01 AM,1001,1,1,\r\n";
  WriteFile(path, content);
  // The cutter throws unless longestLine is below pieceBytes and readBytes is at least 4. With
  // lines of about 22 bytes, a piece holds a dozen or so.
  ReadSettings small;
  small.pieceBytes = 256;
  small.readBytes = 64;
  small.longestLine = 128;
  for (int workers : {0, 2}) {
    small.parseWorkers = workers;
    std::vector<::Run> runs;
    LogFileRead read = ReadPath(
        path, "second.csv", 1, [&](const ::Run& run) { runs.push_back(run); }, small);
    ASSERT_TRUE(read.ok);
    ASSERT_EQ(runs.size(), 1u);
    ASSERT_EQ(runs[0].samples.size(), 1002u);
    // Line i of the 1000 falls at i/1000 s, compared exactly. The two lines of the next second
    // share it in halves, at 1 and 1.5.
    for (size_t i = 0; i < 1000; ++i) {
      ASSERT_EQ(runs[0].samples[i].elapsedS, static_cast<double>(i) / 1000) << i;
    }
    EXPECT_EQ(runs[0].samples[1000].elapsedS, 1);
    EXPECT_EQ(runs[0].samples[1001].elapsedS, 1.5);
  }
}

TEST(PipelineTest, ReadsRunsLongerThanOneReadOfTheFile) {
  // More than the reader's buffer, so that lines straddle reads of the file.
  TempDir dir;
  std::string path = dir.File("long.csv");
  std::string content = "12:00:00 AM,1,2,3,long\r\n";
  const int lines = 100000;
  // About 2.4 MB in all, against reads of 64 KiB and pieces of 256 KiB. The empty comment keeps
  // each line in the first line's run.
  for (int i = 1; i < lines; ++i) {
    content += "12:00:00 AM,1," + std::to_string(i) + ",3,\r\n";
  }
  WriteFile(path, content);
  std::vector<::Run> runs;
  LogFileRead read = ReadPath(path, "long.csv", 1, [&](const ::Run& run) { runs.push_back(run); });
  ASSERT_TRUE(read.ok);
  ASSERT_EQ(runs.size(), 1u);
  ASSERT_EQ(runs[0].samples.size(), static_cast<size_t>(lines));
  for (int i = 0; i < lines; ++i) {
    // VMEM carries the line's own number, so a line lost, repeated or torn where two reads meet
    // shows at its index; the first line has 2 there.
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
    // Three lines share each second. The last is second 39999, so the clock does not pass
    // midnight.
    int second = i / 3 % 86400;
    char time[kTimeTextSize];
    FormatTimeText({second / 3600, second / 60 % 60, second % 60}, time);
    std::string line = std::string(time) + "," + std::to_string(i) + ",," + std::to_string(i % 9);
    // Remainders 0, 1 and 2 each come up 121 times, the last at 119640 to 119642. The quoted
    // comment holds a comma, which must not split the field.
    switch (i % 997) {
      case 0:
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
    LogFileRead result = ReadPath(
        path, "mixed.csv", 1, [&](const ::Run& run) { runs.push_back(DescribeRun(run)); }, workers);
    EXPECT_TRUE(result.ok);
    return std::make_pair(runs, std::make_pair(result.skipped.count, result.skipped.firstLine));
  };
  auto alone = read(0);
  // The 121 comments alone could not give this many runs, so the repeated headers must end runs
  // too.
  EXPECT_GT(alone.first.size(), 200u);
  // Just the garbage lines: the cut last line is not counted as skipped.
  EXPECT_EQ(alone.second.first, 121);
  // Compares the runs in order, the skipped count and the first skipped line, which is 3: the
  // header, the line for 0, then garbage.
  EXPECT_EQ(read(3), alone);
}

}  // namespace
