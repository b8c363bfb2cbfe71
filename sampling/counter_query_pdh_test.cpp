// What perfwatch.exe makes of PDH's readings, end to end: a copy of the program runs in a
// directory of its own with the stand-in pdh.dll (testing/pdh_standin_win32.cpp) beside it,
// which answers with the readings of the case and records the counter paths it is given, with
// the function that added each.

#include <gtest/gtest.h>

#include <filesystem>
#include <ostream>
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

struct ReadingsCase {
  const char* why;
  std::string name;
  // The stand-in's readings: one row per sample, a cell per counter in the order MEM, VMEM,
  // TREADS.
  std::string readings;
  // Each line's fields after the time, in order.
  std::vector<std::string> fields;
  // Whether the name reaches PDH at all, in the three counter paths.
  bool reachesPdh = true;
  // The instance in those paths, where it is not the name as given.
  std::string instance = {};
};

std::ostream& operator<<(std::ostream& out, const ReadingsCase& c) { return out << c.why; }

class CounterQueryPdhTest : public ::testing::TestWithParam<ReadingsCase> {};

// The values part of each line of a log that has only lines without comments.
std::vector<std::string> FieldsOf(const std::string& text) {
  const std::regex line("\\d\\d:\\d\\d:\\d\\d [AP]M,(.*)\r");
  std::vector<std::string> fields;
  std::istringstream in(text);
  std::string header;
  std::getline(in, header);
  for (std::string each; std::getline(in, each);) {
    std::smatch match;
    fields.push_back(std::regex_match(each, match, line) ? match[1].str() : "not a line: " + each);
  }
  return fields;
}

TEST_P(CounterQueryPdhTest, ReadingsReachTheirFields) {
  const ReadingsCase& c = GetParam();
  TempDir dir;
  std::filesystem::copy_file(testing_support::PerfwatchPath(), dir.File("perfwatch.exe"));
  std::filesystem::copy_file(testing_support::TestProgramDirectory() + "pdh-standin\\pdh.dll",
                             dir.File("pdh.dll"));
  // Wine loads a pdh.dll found beside the program in place of its own; the paths that the
  // stand-in records show that it was the one that answered.
  std::string added = dir.File("added.txt");
  std::string arguments =
      "-proc " + c.name + " -time 100 -repeat " + std::to_string(c.fields.size());

  PerfwatchProcess perfwatch(dir.path(), arguments, dir.File("perfwatch.exe"),
                             {"PDH_STANDIN_READINGS=" + c.readings, "PDH_STANDIN_ADDED=" + added});
  ASSERT_TRUE(perfwatch.started());
  EXPECT_EQ(perfwatch.Wait(), 0u);

  // By their English names, which every display language of Windows knows.
  std::string instance = c.instance.empty() ? c.name : c.instance;
  std::string paths;
  for (const char* counter : {"Working Set", "Private Bytes", "Thread Count"}) {
    paths += "PdhAddEnglishCounterA: \\Process(" + instance + ")\\" + counter + "\n";
  }
  EXPECT_EQ(ReadFile(added), c.reachesPdh ? paths : "");
  EXPECT_EQ(FieldsOf(ReadFile(dir.File("performance.csv"))), c.fields);
}

// A name as long as a name can be, with its end marked so that a cut shows.
std::string LongestName() { return std::string(254, 'n') + "z"; }

INSTANTIATE_TEST_SUITE_P(
    Cases, CounterQueryPdhTest,
    ::testing::Values(
        ReadingsCase{"values past 2 and 4 GiB and the largest are written exactly",
                     "notepad",
                     "3000000000 4294967296 41; 9223372036854775807 2147483648 42",
                     {"3000000000,4294967296,41,", "9223372036854775807,2147483648,42,"}},
        ReadingsCase{"a missing instance empties its field in that sample only",
                     "notepad",
                     "10 20 30; noinstance 21 31; 12 22 noinstance; 13 23 33",
                     {"10,20,30,", ",21,31,", "12,22,,", "13,23,33,"}},
        ReadingsCase{"a reading below zero empties its field, as no size or count is",
                     "notepad",
                     "10 -20 30; -1 21 -9223372036854775807",
                     {"10,,30,", ",21,,"}},
        ReadingsCase{"invalid data empties its field in that sample only",
                     "notepad",
                     "10 20 30; 11 invalid 31; 12 22 32",
                     {"10,20,30,", "11,,31,", "12,22,32,"}},
        ReadingsCase{"a counter that cannot be added leaves its column empty, the others read",
                     "notepad",
                     "noadd 20 30; noadd 21 31",
                     {",20,30,", ",21,31,"}},
        ReadingsCase{
            "a name of 255 bytes reaches PDH whole", LongestName(), "10 20 30", {"10,20,30,"}},
        ReadingsCase{"a longer name adds no counter rather than a cut one",
                     LongestName() + "z",
                     "10 20 30",
                     {",,,"},
                     false},
        ReadingsCase{"a name ending in .exe, in any case, is watched without it, as PDH names it",
                     "hog.Exe",
                     "10 20 30",
                     {"10,20,30,"},
                     true,
                     "hog"},
        ReadingsCase{"the .exe comes off before the length is judged",
                     LongestName() + ".EXE",
                     "10 20 30",
                     {"10,20,30,"},
                     true,
                     LongestName()}));

}  // namespace
