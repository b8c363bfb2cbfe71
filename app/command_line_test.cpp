#include "app/command_line.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

namespace {

struct ParseCase {
  const char* why;
  std::string line;
  std::string name;
  int32_t intervalMs;
  int32_t repeatCount;
  std::string comment;
  bool nameTooLong;
};

std::ostream& operator<<(std::ostream& out, const ParseCase& c) { return out << c.why; }

class ParseCommandLineTest : public ::testing::TestWithParam<ParseCase> {};

TEST_P(ParseCommandLineTest, FillsSettings) {
  const ParseCase& c = GetParam();
  RunSettings settings;
  ParseCommandLine(c.line.c_str(), &settings);
  EXPECT_EQ(settings.processName, c.name);
  EXPECT_EQ(settings.intervalMs, c.intervalMs);
  EXPECT_EQ(settings.repeatCount, c.repeatCount);
  EXPECT_EQ(settings.commentText, c.comment);
  EXPECT_EQ(settings.processNameTooLong, c.nameTooLong);
}

const std::string k300(300, 'x');
const std::string k255(255, 'x');

INSTANTIATE_TEST_SUITE_P(
    Cases, ParseCommandLineTest,
    ::testing::Values(
        ParseCase{"all four options", "-proc notepad -time 250 -repeat 3 -text before the fix",
                  "notepad", 250, 3, "before the fix", false},
        ParseCase{"nothing at all", "", "", 1000, 5, "", false},
        ParseCase{"name alone", "-proc notepad", "notepad", 1000, 5, "", false},
        ParseCase{"name ends at a space", "-proc notepad -time 500", "notepad", 500, 5, "", false},
        ParseCase{"comment runs to the end", "-text first run -proc notepad", "notepad", 1000, 5,
                  "first run -proc notepad", false},
        ParseCase{"options inside the comment count", "-proc notepad -text slow -time 200",
                  "notepad", 200, 5, "slow -time 200", false},
        ParseCase{"second space after the separator", "-proc  notepad", "", 1000, 5, "", false},
        ParseCase{"option at the very end", "-proc", "", 1000, 5, "", false},
        ParseCase{"separator then the end", "-proc ", "", 1000, 5, "", false},
        ParseCase{"any character separates", "-procnotepad", "otepad", 1000, 5, "", false},
        ParseCase{"a tab is part of the name", "-proc note\tpad -repeat 2", "note\tpad", 1000, 2,
                  "", false},
        ParseCase{"quotes are ordinary", "-proc \"my app\"", "\"my", 1000, 5, "", false},
        ParseCase{"first occurrence only", "-proc a -proc b -time 300 -time 400", "a", 300, 5, "",
                  false},
        ParseCase{"option letters inside a name", "-proc a-timeb -time 300", "a-timeb", 1000, 5, "",
                  false},
        ParseCase{"case-sensitive", "-PROC notepad -Time 300", "", 1000, 5, "", false},
        ParseCase{"time below range", "-time 99", "", 1000, 5, "", false},
        ParseCase{"time at its low end", "-time 100", "", 100, 5, "", false},
        ParseCase{"time at its high end", "-time 60000", "", 60000, 5, "", false},
        ParseCase{"time above range", "-time 60001", "", 1000, 5, "", false},
        ParseCase{"time not a number", "-time fast", "", 1000, 5, "", false},
        ParseCase{"text after the digits", "-time 250ms", "", 250, 5, "", false},
        ParseCase{"sign not followed by a digit", "-time - 250", "", 1000, 5, "", false},
        ParseCase{"plus sign", "-time +250", "", 250, 5, "", false},
        ParseCase{"blanks before a number", "-time  \t250", "", 250, 5, "", false},
        ParseCase{"2^32 + 100 wraps to 100", "-time 4294967396", "", 100, 5, "", false},
        ParseCase{"2^31 wraps negative", "-time 2147483648", "", 1000, 5, "", false},
        ParseCase{"minus wraps too", "-time -4294967096", "", 200, 5, "", false},
        ParseCase{"time with one blank at the end", "-time ", "", 1000, 5, "", false},
        ParseCase{"repeat zero", "-repeat 0", "", 1000, 5, "", false},
        ParseCase{"repeat one", "-repeat 1", "", 1000, 1, "", false},
        ParseCase{"repeat at its high end", "-repeat 500", "", 1000, 500, "", false},
        ParseCase{"repeat above range", "-repeat 501", "", 1000, 5, "", false},
        ParseCase{"repeat negative", "-repeat -3", "", 1000, 5, "", false},
        ParseCase{"2^32 + 7 repeats 7", "-repeat 4294967303", "", 1000, 7, "", false},
        ParseCase{"empty comment", "-proc a -text", "a", 1000, 5, "", false},
        ParseCase{"comment with commas", "-proc a -text a,b", "a", 1000, 5, "a,b", false},
        ParseCase{"line breaks in a comment", "-proc a -text one\r\ntwo\nthree", "a", 1000, 5,
                  "one  two three", false},
        ParseCase{"long comment is cut at 255 bytes", "-proc a -text " + k300, "a", 1000, 5, k255,
                  false},
        ParseCase{"a 255-byte name fits", "-proc " + k255, k255, 1000, 5, "", false},
        ParseCase{"a longer name is marked", "-proc " + k300 + " -repeat 2", k255, 1000, 2, "",
                  true}));

struct JoinCase {
  std::vector<const char*> argv;
  std::string line;
};

TEST(JoinArgumentsTest, JoinsWithSingleSpacesWithoutLeadingBlanks) {
  const JoinCase cases[] = {
      {{"perfwatch"}, ""},
      {{"perfwatch", "-proc", "bash"}, "-proc bash"},
      {{"perfwatch", "-proc", "bash", "-text", "two words"}, "-proc bash -text two words"},
      {{"perfwatch", " \t-proc", "x"}, "-proc x"},
      {{"perfwatch", "", "-proc", "x"}, "-proc x"},
      {{"perfwatch", "-proc", "", "x"}, "-proc  x"},
  };
  for (const JoinCase& c : cases) {
    std::unique_ptr<char, decltype(&std::free)> line(
        JoinArguments(static_cast<int>(c.argv.size()), c.argv.data()), &std::free);
    ASSERT_NE(line, nullptr);
    EXPECT_EQ(line.get(), c.line);
  }
}

}  // namespace
