#include "report/read/log_reader.h"

#include <gtest/gtest.h>

#include <sstream>
#include <string>
#include <vector>

#include "testing/report_runs.h"

namespace {

using testing_support::DescribeRun;

struct Read {
  std::vector<std::string> runs;
  SkippedLines skipped;
};

// The content in one piece.
Read ReadWhole(const std::string& content) {
  Read read;
  LogReader reader("log.csv", 1, [&](const ::Run& run) { read.runs.push_back(DescribeRun(run)); });
  reader.Feed(content.data(), content.size());
  reader.Finish();
  read.skipped = reader.Skipped();
  return read;
}

// The same bytes fed one at a time: a line split between two reads must not change a thing.
std::vector<std::string> ReadByteByByte(const std::string& content) {
  std::vector<std::string> runs;
  LogReader reader("log.csv", 1, [&](const ::Run& run) { runs.push_back(DescribeRun(run)); });
  for (char byte : content) {
    reader.Feed(&byte, 1);
  }
  reader.Finish();
  return runs;
}

constexpr char kHeader[] = "TIME,MEM,VMEM,TREADS,COMMENTS\r\n";

struct Case {
  const char* what;
  std::string content;
  std::vector<std::string> runs;
  int64_t skipped = 0;
  int64_t firstSkipped = 0;
};

TEST(LogReaderTest, ReadsWhatTheRecorderWritesAndWhatPeopleDoToIt) {
  const std::string h = kHeader;
  const Case cases[] = {
      {"the recorder's own lines, CR LF",
       h + "02:03:04 PM,4399104,1445888,1,start\r\n02:03:05 PM,4399105,1445889,2,\r\n",
       {"run 1 \"start\" 02:03:04 PM | 0:4399104,1445888,1 | 1:4399105,1445889,2"}},
      {"LF line ends",
       h + "02:03:04 PM,1,2,3,a\n02:03:05 PM,4,5,6,\n",
       {"run 1 \"a\" 02:03:04 PM | 0:1,2,3 | 1:4,5,6"}},
      {"no header at all", "02:03:04 PM,1,2,3,\r\n", {"run 1 \"\" 02:03:04 PM | 0:1,2,3"}},
      {"a header in the middle, from concatenated files, starts a run",
       h + "02:03:04 PM,1,2,3,\r\n" + h + "02:03:05 PM,4,5,6,\r\n",
       {"run 1 \"\" 02:03:04 PM | 0:1,2,3", "run 2 \"\" 02:03:05 PM | 0:4,5,6"}},
      {"a header that a spreadsheet saved, with a byte order mark and padding",
       "\xEF\xBB\xBFTIME,MEM,VMEM,TREADS,COMMENTS,,\r\n02:03:04 PM,1,2,3,,,\r\n",
       {"run 1 \"\" 02:03:04 PM | 0:1,2,3"}},
      {"an unquoted comment spreads over further columns",
       "02:03:04 PM,1,2,3,a,b, c\r\n",
       {"run 1 \"a,b, c\" 02:03:04 PM | 0:1,2,3"}},
      {"a quoted comment with commas and doubled quotes",
       "02:03:04 PM,1,2,3,\"say \"\"hi\"\", then go\"\r\n",
       {"run 1 \"say \"hi\", then go\" 02:03:04 PM | 0:1,2,3"}},
      {"a quoted comment then more fields, and quoted values",
       "02:03:04 PM,\"1\",2,3,\"a,b\",c,\r\n",
       {"run 1 \"a,b,c\" 02:03:04 PM | 0:1,2,3"}},
      {"a quote that is not RFC 4180 is part of the comment",
       "02:03:04 PM,1,2,3,\"x\" y,\"open\r\n",
       {"run 1 \"\"x\" y,\"open\" 02:03:04 PM | 0:1,2,3"}},
      {"a spreadsheet's padding is no comment",
       "02:03:04 PM,1,2,3,,\r\n02:03:05 PM,4,5,6,,,\r\n",
       {"run 1 \"\" 02:03:04 PM | 0:1,2,3 | 1:4,5,6"}},
      {"empty fields are samples without values",
       "02:03:04 PM,,,,\r\n02:03:05 PM,1,,3,\r\n02:03:06 PM,1,2,3\r\n",
       {"run 1 \"\" 02:03:04 PM | 0:-,-,- | 1:1,-,3 | 2:1,2,3"}},
      {"a whole last line without its line break is read",
       "02:03:04 PM,1,2,3,\r\n02:03:05 PM,4,5,6,",
       {"run 1 \"\" 02:03:04 PM | 0:1,2,3 | 1:4,5,6"}},
      {"a cut last line is skipped: no comma after TREADS",
       "02:03:04 PM,1,2,3,\r\n02:03:05 PM,4,5,6",
       {"run 1 \"\" 02:03:04 PM | 0:1,2,3"}},
      {"a cut last line is skipped: inside the time",
       "02:03:04 PM,1,2,3,\r\n02:03:0",
       {"run 1 \"\" 02:03:04 PM | 0:1,2,3"}},
      {"a cut last line is skipped: inside a quoted comment",
       "02:03:04 PM,1,2,3,\r\n02:03:05 PM,4,5,6,\"a,b",
       {"run 1 \"\" 02:03:04 PM | 0:1,2,3"}},
      {"a cut last line is skipped: inside the header",
       "02:03:04 PM,1,2,3,\r\n\xEF\xBB\xBFTIME,MEM,VM",
       {"run 1 \"\" 02:03:04 PM | 0:1,2,3"}},
      {"a cut last line is skipped: inside a value",
       "02:03:04 PM,1,2,3,\r\n02:03:05 PM,\"45",
       {"run 1 \"\" 02:03:04 PM | 0:1,2,3"}},
      {"a last line without its line break that no log line begins with is counted",
       "02:03:04 PM,1,2,3,\r\n02:03:05 PM,4x",
       {"run 1 \"\" 02:03:04 PM | 0:1,2,3"},
       1,
       2},
      {"lines that end in CR alone are one line, which is no log line",
       "02:03:04 PM,1,2,3,a\r02:03:05 PM,1,2,3,\r",
       {},
       1,
       1},
      {"a carriage return too many before the line feed is dropped",
       "02:03:04 PM,1,2,3,a\r\r\n",
       {"run 1 \"a\" 02:03:04 PM | 0:1,2,3"}},
      {"a line is a log line up to 64 KiB before its line feed, and no longer",
       "02:03:04 PM,1,2,3,\r\n02:03:05 PM,1,2,3," + std::string(kLongestLogLine - 19, 'z') +
           "\r\n02:03:06 PM,4,5,6," + std::string(kLongestLogLine - 18, 'z') + "\r\n",
       {"run 1 \"\" 02:03:04 PM | 0:1,2,3",
        "run 2 \"" + std::string(kLongestLogLine - 19, 'z') + "\" 02:03:05 PM | 0:1,2,3"},
       1,
       3},
      {"lines that are not log lines are skipped and counted",
       h + "02:03:04 PM,1,2,3,\r\ngarbage\r\n25:03:05 PM,1,2,3,\r\n02:03:05 PM,x,2,3,\r\n" +
           "02:03:05 PM,99999999999999999999,2,3,\r\n02:03:05 PM,1,2\r\n02:03:05 PM,4,5,6,\r\n",
       {"run 1 \"\" 02:03:04 PM | 0:1,2,3 | 1:4,5,6"},
       5,
       3},
      {"blank lines are passed over",
       "\r\n02:03:04 PM,1,2,3,\r\n\r\n,,,,\r\n\n",
       {"run 1 \"\" 02:03:04 PM | 0:1,2,3"}},
      {"a comment that is valid UTF-8 stays as it is",
       "02:03:04 PM,1,2,3,Gr\xC3\xBC\xC3\x9F\xE2\x82\xAC\r\n",
       {"run 1 \"Gr\xC3\xBC\xC3\x9F\xE2\x82\xAC\" 02:03:04 PM | 0:1,2,3"}},
      {"a comment in Windows-1252 becomes UTF-8",
       "02:03:04 PM,1,2,3,caf\xE9 \x80\x85\r\n",
       {"run 1 \"caf\xC3\xA9 \xE2\x82\xAC\xE2\x80\xA6\" 02:03:04 PM | 0:1,2,3"}},
      {"control characters in a comment cannot reach a terminal",
       "02:03:04 PM,1,2,3,a\x1B[31mb\tc\r\n",
       {"run 1 \"a\xEF\xBF\xBD[31mb\xEF\xBF\xBD"
        "c\" 02:03:04 PM | 0:1,2,3"}},
      {"a comment starts a run",
       "02:03:04 PM,1,2,3,first\r\n02:03:05 PM,1,2,3,\r\n02:03:06 PM,4,5,6,second\r\n",
       {"run 1 \"first\" 02:03:04 PM | 0:1,2,3 | 1:1,2,3",
        "run 2 \"second\" 02:03:06 PM | 0:4,5,6"}},
      {"time going back starts a run",
       "02:03:04 PM,1,2,3,\r\n02:03:03 PM,4,5,6,\r\n",
       {"run 1 \"\" 02:03:04 PM | 0:1,2,3", "run 2 \"\" 02:03:03 PM | 0:4,5,6"}},
      {"a jump of more than 61 s starts a run, one of 61 s does not",
       "02:00:00 PM,1,2,3,\r\n02:01:01 PM,4,5,6,\r\n02:02:03 PM,7,8,9,\r\n",
       {"run 1 \"\" 02:00:00 PM | 0:1,2,3 | 61:4,5,6", "run 2 \"\" 02:02:03 PM | 0:7,8,9"}},
      {"midnight does not end a run, and the time is unwrapped across it",
       "11:59:58 PM,1,2,3,\r\n11:59:59 PM,1,2,3,\r\n12:00:01 AM,4,5,6,\r\n12:00:02 AM,7,8,9,\r\n",
       {"run 1 \"\" 11:59:58 PM | 0:1,2,3 | 1:1,2,3 | 3:4,5,6 | 4:7,8,9"}},
      {"a jump back across midnight that is too long starts a run",
       "11:58:00 PM,1,2,3,\r\n12:00:00 AM,4,5,6,\r\n",
       {"run 1 \"\" 11:58:00 PM | 0:1,2,3", "run 2 \"\" 12:00:00 AM | 0:4,5,6"}},
      {"lines that share a second are spread evenly across it",
       "02:03:04 PM,1,2,3,\r\n02:03:05 PM,1,2,3,\r\n02:03:05 PM,1,2,3,\r\n02:03:05 PM,1,2,3,\r\n"
       "02:03:05 PM,1,2,3,\r\n02:03:06 PM,1,2,3,\r\n02:03:06 PM,1,2,3,\r\n",
       {"run 1 \"\" 02:03:04 PM | 0:1,2,3 | 1:1,2,3 | 1.25:1,2,3 | 1.5:1,2,3 | 1.75:1,2,3 | "
        "2:1,2,3 | 2.5:1,2,3"}},
      {"times that spreadsheets write",
       "2:03:04 pm,1,2,3,\r\n14:03:05,1,2,3,\r\n",
       {"run 1 \"\" 02:03:04 PM | 0:1,2,3 | 1:1,2,3"}},
      {"a value is a whole number from 0 to 2^63 - 1 in digits; a sign makes no log line",
       "02:03:04 PM,9223372036854775807,4294967296,0,\r\n02:03:05 PM,-1,2,3,\r\n"
       "02:03:05 PM,1,-9223372036854775808,3,\r\n02:03:05 PM,+1,2,3,\r\n"
       "02:03:05 PM,1,2,-0,\r\n02:03:05 PM,9223372036854775808,2,3,\r\n"
       "02:03:05 PM,1, 2,3,\r\n02:03:05 PM,007,2,3,\r\n",
       {"run 1 \"\" 02:03:04 PM | 0:9223372036854775807,4294967296,0 | 1:7,2,3"},
       6,
       2},
      {"a header alone holds no run", h + h, {}},
      {"an empty file holds no run", "", {}},
  };
  for (const Case& c : cases) {
    Read read = ReadWhole(c.content);
    EXPECT_EQ(read.runs, c.runs) << c.what;
    EXPECT_EQ(read.skipped.count, c.skipped) << c.what;
    EXPECT_EQ(read.skipped.firstLine, c.firstSkipped) << c.what;
    EXPECT_EQ(ReadByteByByte(c.content), c.runs) << c.what;
  }
}

TEST(LogReaderTest, QuickReadingAgreesWithTheFullOne) {
  const std::string lines[] = {
      "02:03:04 PM,4399104,1445888,1,\r\n",
      "12:00:00 AM,1,2,3,\n",
      "12:59:59 PM,,,,\r\n",
      "01:00:00 AM,12345678,123456789,1234567890123456,\r\n",
      "01:00:00 AM,99999999,9999999999999999,0,\r\n",
      "01:00:00 AM,12345678901234567,1,1,\r\n",
      "01:00:00 AM,-1,2,3,\r\n",
      "01:00:00 AM,1,2,3\r\n",
      "01:00:00 AM,1,2,3,comment\r\n",
      "01:00:00 AM,1,2,3,\r",
      "01:00:00 AM,1,2,3, \r\n",
      "01:00:00 AM,1 ,2,3,\r\n",
      "01:00:00 AM,1x,2,3,\r\n",
      "01:00:00 AM,\"1\",2,3,\r\n",
      "00:00:00 AM,1,2,3,\r\n",
      "13:00:00 PM,1,2,3,\r\n",
      "01:60:00 PM,1,2,3,\r\n",
      "01:00:60 PM,1,2,3,\r\n",
      "01:00:00 XM,1,2,3,\r\n",
      "1:00:00 AM,1,2,3,\r\n",
      "14:00:00,1,2,3,\r\n",
      "TIME,MEM,VMEM,TREADS,COMMENTS\r\n",
  };
  for (const std::string& text : lines) {
    // Room for the quick reading to look ahead, as it has in the middle of a file.
    std::string padded = text + std::string(kQuickLineBytes, '\xFF');
    LogLine quick;
    const char* next = ParseCommonLogLine(padded.data(), &quick);
    LogLine full;
    size_t lineFeed = text.find('\n');
    LogLineKind kind = ParseLogLine(std::string_view(text).substr(0, lineFeed),
                                    lineFeed != std::string::npos, &full);
    if (next == nullptr) {
      continue;  // left to the full reading
    }
    EXPECT_EQ(next, padded.data() + lineFeed + 1) << text;
    EXPECT_EQ(kind, LogLineKind::kSample) << text;
    EXPECT_EQ(quick.time.hour * 3600 + quick.time.minute * 60 + quick.time.second,
              full.time.hour * 3600 + full.time.minute * 60 + full.time.second)
        << text;
    EXPECT_EQ(quick.values, full.values) << text;
    EXPECT_EQ(quick.comment, full.comment) << text;
  }
  // The lines of every run but its first take the quick way.
  LogLine line;
  std::string common = std::string("02:03:04 PM,4399104,1445888,1,\r\n") + std::string(80, ' ');
  EXPECT_NE(ParseCommonLogLine(common.data(), &line), nullptr);
}

}  // namespace
