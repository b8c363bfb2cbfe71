#include "report/app/report_main.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cstdio>
#include <filesystem>
#include <nlohmann/json.hpp>
#include <optional>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include "log/time_text.h"
#include "perfwatch_version.h"
#include "report/export/output_file.h"
#include "testing/temp_dir.h"

namespace {

using testing_support::ReadFile;
using testing_support::TempDir;
using testing_support::WriteFile;

constexpr int64_t kMiB = 1024 * 1024;

// A run of the recorder's lines, one a second from startSecond on (seconds of the day).
std::string RunLines(const std::string& comment, int startSecond, int samples, int64_t vmemStep,
                     int threadStep = 0, int64_t vmemBase = 100 * kMiB) {
  std::string lines;
  for (int i = 0; i < samples; ++i) {
    int second = (startSecond + i) % (24 * 3600);
    char time[kTimeTextSize];
    FormatTimeText({second / 3600, second / 60 % 60, second % 60}, time);
    // A little noise that has no trend: 0, 8, 4 KiB over and over.
    int64_t noise = (i * 2 % 3) * 4096;
    lines += std::string(time) + "," + std::to_string(50 * kMiB + noise) + "," +
             std::to_string(vmemBase + vmemStep * i + noise) + "," +
             std::to_string(4 + threadStep * i / 100) + "," + (i == 0 ? comment : "") + "\r\n";
  }
  return lines;
}

const std::string kHeader = "TIME,MEM,VMEM,TREADS,COMMENTS\r\n";
// 1: VMEM leaks 256 KiB a second for 200 s; 2: flat; 3: too short to judge.
const std::string kLog = kHeader + RunLines("leak", 36000, 200, 256 * 1024) +
                         RunLines("steady", 40000, 200, 0) + RunLines("short", 44000, 5, 0);

// Every control character of ASCII.
const std::string kControls = [] {
  std::string controls(1, '\0');
  for (char c = 1; c < 0x20; ++c) {
    controls += c;
  }
  return controls + '\x7f';
}();

struct Result {
  int code;
  std::string out;
  std::string err;
};

// The report of arguments, its standard output going to the file standardOutput where given.
Result Report(std::vector<std::string> arguments,
              std::optional<FileIdentity> standardOutput = std::nullopt) {
  arguments.insert(arguments.begin(), "perfwatch-report");
  std::vector<const char*> argv;
  for (const std::string& argument : arguments) {
    argv.push_back(argument.c_str());
  }
  std::ostringstream out;
  std::ostringstream err;
  int code = ReportMain(static_cast<int>(argv.size()), argv.data(),
                        {out, err, false, [] {}, 0, standardOutput});
  return {code, out.str(), err.str()};
}

TEST(ReportMainTest, ExitCodes) {
  TempDir dir;
  std::string log = dir.File("performance.csv");
  WriteFile(log, kLog);
  std::string empty = dir.File("empty.csv");
  WriteFile(empty, kHeader);
  std::string missing = dir.File("missing.csv");
  struct Case {
    std::vector<std::string> arguments;
    int code;
    std::string err;  // a part of standard error; empty: nothing there
  };
  const Case cases[] = {
      {{log}, kExitOk, ""},
      {{"--check", log}, kExitGrows, ""},
      {{"--check", "--runs", "2", log}, kExitOk, ""},
      {{"--check", "--label", "stead", log}, kExitOk, ""},
      {{"--check", "--runs", "2-3", log}, kExitInconclusive, ""},
      {{"--check", "--runs", "last", log}, kExitInconclusive, ""},
      {{"--check", "--metric", "mem", log}, kExitInconclusive, ""},
      {{"--check", "--metric", "mem", "--runs", "1-2", log}, kExitOk, ""},
      {{"--check", "--min-growth", "1GiB", "--runs", "1", log}, kExitOk, ""},
      {{"--check", "--warmup", "195", "--runs", "1", log}, kExitInconclusive, ""},
      {{"--check", empty}, kExitInconclusive, "no runs"},
      {{"--check", "--runs", "9", log}, kExitInconclusive, "no run matches"},
      {{empty}, kExitOk, "no runs"},
      {{log, missing}, kExitError, "missing.csv: No such file or directory"},
      {{"--check", missing}, kExitError, "missing.csv: No such file or directory"},
      {{dir.path().string()}, kExitError, dir.path().string() + ": "},
      {{"--export-json", dir.File("no/such/dir.json"), log}, kExitError, "dir.json: "},
      {{"--frobnicate", log}, kExitError, "--frobnicate"},
      {{"--runs", "0", log}, kExitError, "--runs"},
      {{"--runs", "3-1", log}, kExitError, "--runs"},
      {{"--runs"}, kExitError, "--runs"},
      {{"--metric", "cpu", log}, kExitError, "'cpu'"},
      {{"--warmup", "soon", log}, kExitError, "--warmup"},
      {{"--warmup", "100%", log}, kExitError, "--warmup"},
      {{"--min-growth", "5MB", log}, kExitError, "--min-growth"},
      {{"--export-json", "-", "--export-csv", "-", log}, kExitError, "standard output"},
      // An argument's control characters are shown as U+FFFD, not sent to the terminal.
      {{"--runs", "\x1b[31mX", log}, kExitError, "--runs: '\xEF\xBF\xBD[31mX' is not a list"},
      {{"--frobnicate\x1b[2J", log}, kExitError, "--frobnicate\xEF\xBF\xBD[2J"},
      // Options are spelled alike everywhere: a Windows-style one is a file's name.
      {{"/check", log}, kExitError, "/check: "},
      {{"/runs:last", log}, kExitError, "/runs:last: "},
      // A finished file followed with nothing recording it: --check once it has been read, with
      // the same answers.
      {{"--follow", "--check", log}, kExitGrows, ""},
      {{"--follow", "--check", "--runs", "2", log}, kExitOk, ""},
      {{"--follow", "--check", "--label", "stead", log}, kExitOk, ""},
      {{"--follow", "--check", "--runs", "2-3", log}, kExitInconclusive, ""},
      {{"--follow", "--check", "--runs", "last", log}, kExitInconclusive, ""},
      {{"--follow", "--check", "--plan", "-time 1000 -repeat 200", "--runs", "1", log},
       kExitGrows,
       ""},
      {{"--follow", "--check", dir.path().string()}, kExitError, dir.path().string() + ": "},
      {{"--follow", "--export-json", log, log}, kExitError, "would write over the input"},
      {{"--follow", "--record", "-proc x"}, kExitError, "choose one"},
      {{"--follow", "--compare", log, empty}, kExitError, "--compare reads finished files"},
      {{"--record", "-proc x", log}, kExitError, "no FILE"},
      {{"--record", "-proc x", "--runs", "last"}, kExitError, "the one run that it records"},
      {{"--record", "-proc x", "--label", "nightly"}, kExitError, "the one run that it records"},
      {{"--record", "-time 100 -repeat 5"}, kExitError, "names no process (-proc NAME)"},
      {{"--plan", "-time 100", log}, kExitError, "--plan and --pid go with --follow"},
      {{"--pid", "42", log}, kExitError, "--plan and --pid go with --follow"},
      {{"--follow", "--pid", "0", log}, kExitError, "--pid"},
  };
  for (const Case& c : cases) {
    Result result = Report(c.arguments);
    std::string arguments;
    for (const std::string& argument : c.arguments) {
      arguments += " " + argument;
    }
    EXPECT_EQ(result.code, c.code) << arguments << "\n" << result.err;
    if (c.err.empty()) {
      EXPECT_EQ(result.err, "") << arguments;
    } else {
      EXPECT_NE(result.err.find(c.err), std::string::npos) << arguments << "\n" << result.err;
    }
    if (c.code == kExitError) {
      EXPECT_EQ(result.out, "") << arguments;
      // One line that names the program, and no control character but its line feed.
      EXPECT_EQ(result.err.rfind("perfwatch-report: ", 0), 0u) << result.err;
      EXPECT_EQ(result.err.find_first_of(kControls), result.err.size() - 1) << result.err;
    }
  }
}

TEST(ReportMainTest, CompareChoosesTheGroupsAndGivesTheAnswerAsExitCode) {
  TempDir dir;
  // A leak, its fix, the fix with 20% more private bytes, and a run too short to tell.
  const std::string leak = RunLines("before", 36000, 200, 256 * 1024);
  const std::string fixed = RunLines("after", 40000, 200, 0);
  const std::string bigger = RunLines("bigger", 44000, 200, 0, 0, 120 * kMiB);
  const std::string before = dir.File("before.csv");
  const std::string after = dir.File("after.csv");
  const std::string larger = dir.File("larger.csv");
  const std::string tooShort = dir.File("short.csv");
  const std::string all = dir.File("all.csv");
  WriteFile(before, kHeader + leak);
  WriteFile(after, kHeader + fixed);
  WriteFile(larger, kHeader + bigger);
  WriteFile(tooShort, kHeader + RunLines("short", 44000, 5, 0));
  WriteFile(all, kHeader + leak + fixed + bigger);
  struct Case {
    std::vector<std::string> arguments;
    int code;
    std::string err;  // a part of standard error; empty: nothing there
  };
  const Case cases[] = {
      {{"--compare", "--check", before, after}, kExitOk, ""},     // fixed
      {{"--compare", "--check", after, before}, kExitGrows, ""},  // new growth
      {{"--compare", "--check", after, larger}, kExitGrows, ""},  // a level 20% higher
      {{"--compare", "--check", larger, after}, kExitOk, ""},     // 20% lower
      {{"--compare", "--check", after, tooShort}, kExitInconclusive, ""},
      {{"--compare", after, larger}, kExitOk, ""},
      {{"--compare", "--check", "--metric", "threads", after, larger}, kExitOk, ""},
      {{"--compare", "--check", "--baseline-label", "after", "--candidate-label", "bigger", all},
       kExitGrows,
       ""},
      {{"--compare", "--check", "--baseline-runs", "1", "--candidate-runs", "last", all},
       kExitOk,
       ""},
      {{"--compare", "--check", "--baseline-runs", "1-2", "--candidate-runs", "2-3", all},
       kExitOk,
       "run 2 is chosen for both groups, and compared in neither"},
      {{"--compare", "--check", "--baseline-runs", "1", "--candidate-runs", "9", all},
       kExitInconclusive,
       "the candidate has no runs to compare"},
      {{"--compare", "--check", "--baseline-label", "nothing", "--candidate-label", "nor", all},
       kExitInconclusive,
       "no run is in either group of the comparison"},
      {{"--compare", before}, kExitError, "--compare needs two files"},
      {{"--compare", "--baseline-label", "after", all}, kExitError, "choose the candidate's runs"},
      {{"--baseline-runs", "1", all}, kExitError, "choose the groups of --compare"},
      {{"--compare", "--baseline-runs", "0", "--candidate-runs", "1", all},
       kExitError,
       "--baseline-runs"},
  };
  for (const Case& c : cases) {
    Result result = Report(c.arguments);
    std::string arguments;
    for (const std::string& argument : c.arguments) {
      arguments += " " + argument;
    }
    EXPECT_EQ(result.code, c.code) << arguments << "\n" << result.out << result.err;
    if (c.err.empty()) {
      EXPECT_EQ(result.err, "") << arguments;
    } else {
      EXPECT_NE(result.err.find(c.err), std::string::npos) << arguments << "\n" << result.err;
    }
  }
  // The report covers the runs of the groups, and the comparison says why.
  Result json = Report({"--compare", "--export-json", "-", "--baseline-label", "after",
                        "--candidate-label", "bigger", all});
  nlohmann::json report = nlohmann::json::parse(json.out);
  ASSERT_EQ(report["runs"].size(), 2u);
  EXPECT_EQ(report["runs"][0]["index"], 2);
  const nlohmann::json& comparison = report["comparison"];
  EXPECT_EQ(comparison["baseline"]["label"], "after");
  EXPECT_EQ(comparison["baseline"]["runs"], nlohmann::json::array({2}));
  EXPECT_EQ(comparison["candidate"]["runs"], nlohmann::json::array({3}));
  EXPECT_EQ(comparison["answer"], "worse");
  EXPECT_EQ(comparison["rows"][3]["figure"], "level");
  EXPECT_EQ(comparison["rows"][3]["metric"], "vmem");
  EXPECT_EQ(comparison["rows"][3]["answer"], "worse");
  EXPECT_EQ(comparison["rows"][3]["change"], 20 * kMiB);
}

TEST(ReportMainTest, CompareFindsTheSameProgramRarelyWorseOnTheCorpus) {
  // Each flat program of the corpus was recorded twice (NAMEa, NAMEb): one recording against the
  // other, in both orders, on the default metrics. A trend that is worse follows the verdicts,
  // where they call such a run "grows"; a level or peak that is worse is the comparison's own.
  const std::filesystem::path corpus = std::filesystem::path(PERFWATCH_REPORT_TESTDATA) / "corpus";
  std::istringstream truth(ReadFile((corpus / "truth.csv").string()));
  std::vector<std::pair<std::string, std::string>> pairs;
  for (std::string line; std::getline(truth, line);) {
    const std::string file = line.substr(0, line.find(','));
    if (line.find(",flat,") != std::string::npos && file.size() > 5 &&
        file.compare(file.size() - 5, 5, "a.csv") == 0) {
      const std::string second = file.substr(0, file.size() - 5) + "b.csv";
      pairs.emplace_back(file, second);
      pairs.emplace_back(second, file);
    }
  }
  ASSERT_GE(pairs.size(), 60u);
  int worse = 0;
  int worseFigure = 0;
  std::string which;
  // The files by their names, from their directory: on Windows a path that starts with a slash
  // would read as an option.
  const std::filesystem::path previous = std::filesystem::current_path();
  std::filesystem::current_path(corpus);
  for (const auto& [baseline, candidate] : pairs) {
    const Result result =
        Report({"--compare", "--check", "--export-json", "-", baseline, candidate});
    EXPECT_NE(result.code, kExitError) << result.err;
    if (result.code != kExitGrows) {
      continue;
    }
    ++worse;
    const nlohmann::json comparison = nlohmann::json::parse(result.out)["comparison"];
    bool figure = false;
    for (const nlohmann::json& row : comparison["rows"]) {
      const nlohmann::json& judged = comparison["judged"];
      figure |= row["figure"] != "trend" && row["answer"] == "worse" &&
                std::find(judged.begin(), judged.end(), row["metric"]) != judged.end();
    }
    worseFigure += figure ? 1 : 0;
    which +=
        "\n" + baseline + " against " + candidate + ": " + comparison["summary"].get<std::string>();
  }
  std::filesystem::current_path(previous);
  const auto Rate = [&](int count) {
    return std::to_string(count) + " of " + std::to_string(pairs.size()) + " (" +
           std::to_string(100.0 * count / static_cast<double>(pairs.size())) + "%)";
  };
  EXPECT_LE(worse * 20, static_cast<int>(pairs.size()))
      << "worse in " << Rate(worse) << ", by a level or peak in " << Rate(worseFigure) << ":"
      << which;
  std::printf("the same program worse in %s, by a level or peak in %s:%s\n", Rate(worse).c_str(),
              Rate(worseFigure).c_str(), which.c_str());
}

TEST(ReportMainTest, TheGateOnRealBeforeAndAfterPairs) {
  // HTTP servers in C, Python, Node and Java under load (report/testdata/pairs/, recorded by
  // scripts/record-pairs.sh): each leaking (LANG-leak.csv, 4 runs), leaking 4 times slower
  // (LANG-slow.csv, 4 runs) and fixed (LANG-fix.csv, 8 runs). --compare --check is a regression
  // gate: a fix, the same build twice, a file against itself, the same leak twice and a leak
  // slowed down pass; the reverse of a fix, a leak sped up and a new leak fail. Runs are
  // numbered across the files given, in order.
  struct Case {
    const char* name;
    std::vector<std::string> arguments;  // LANG stands for the language
    int code;
    const char* says;  // the line under the table begins so
  };
  const Case cases[] = {
      {"a fix",
       {"--baseline-runs", "1", "--candidate-runs", "5", "LANG-leak.csv", "LANG-fix.csv"},
       kExitOk,
       "the candidate is better: "},
      {"a fix, 4 runs a side",
       {"--baseline-runs", "1-4", "--candidate-runs", "5-8", "LANG-leak.csv", "LANG-fix.csv"},
       kExitOk,
       "the candidate is better: "},
      {"the fixed build twice",
       {"--baseline-runs", "1", "--candidate-runs", "2", "LANG-fix.csv"},
       kExitOk,
       "the candidate is the same as the baseline: "},
      {"the fixed build twice, 4 runs a side",
       {"--baseline-runs", "1-4", "--candidate-runs", "5-8", "LANG-fix.csv"},
       kExitOk,
       "the candidate is the same as the baseline: "},
      {"the fix against itself",
       {"LANG-fix.csv", "LANG-fix.csv"},
       kExitOk,
       "the candidate is the same as the baseline: no change that counts"},
      {"the leak against itself",
       {"LANG-leak.csv", "LANG-leak.csv"},
       kExitOk,
       "the candidate is the same as the baseline: it still grows, as the baseline does, at the "
       "same rate: "},
      {"the same leak twice",
       {"--baseline-runs", "1", "--candidate-runs", "2", "LANG-leak.csv"},
       kExitOk,
       "the candidate is "},
      {"a leak slowed down",
       {"LANG-leak.csv", "LANG-slow.csv"},
       kExitOk,
       "the candidate is better: "},
      {"a fix reversed",
       {"--baseline-runs", "1", "--candidate-runs", "9", "LANG-fix.csv", "LANG-leak.csv"},
       kExitGrows,
       "the candidate is worse: "},
      {"a fix reversed, 4 runs a side",
       {"--baseline-runs", "1-4", "--candidate-runs", "9-12", "LANG-fix.csv", "LANG-leak.csv"},
       kExitGrows,
       "the candidate is worse: "},
      {"a leak sped up",
       {"LANG-slow.csv", "LANG-leak.csv"},
       kExitGrows,
       "the candidate is worse: "},
      {"a new leak, slow",
       {"--baseline-runs", "1", "--candidate-runs", "9", "LANG-fix.csv", "LANG-slow.csv"},
       kExitGrows,
       "the candidate is worse: "},
  };
  const std::filesystem::path previous = std::filesystem::current_path();
  std::filesystem::current_path(std::filesystem::path(PERFWATCH_REPORT_TESTDATA) / "pairs");
  for (const char* language : {"c", "py", "js", "jv"}) {
    for (const Case& c : cases) {
      std::vector<std::string> arguments = {"--compare", "--check", "--export-json", "-"};
      std::string shown = std::string(language) + ", " + c.name + ":";
      for (std::string argument : c.arguments) {
        if (argument.rfind("LANG", 0) == 0) {
          argument = language + argument.substr(4);
        }
        arguments.push_back(argument);
        shown += " " + argument;
      }
      const Result result = Report(arguments);
      ASSERT_NE(result.code, kExitError) << shown << ": " << result.err;
      const nlohmann::json comparison = nlohmann::json::parse(result.out)["comparison"];
      const std::string summary = comparison["summary"];
      EXPECT_EQ(result.code, c.code) << shown << ": " << summary;
      EXPECT_EQ(summary.rfind(c.says, 0), 0u) << shown << ": " << summary;
    }
  }
  std::filesystem::current_path(previous);
}

// The tests of a JUnit file in order, 'F' failed, 'S' skipped, 'P' passed, and the counts that
// its suite gives, which must agree with them.
struct JunitTests {
  std::string outcomes;
  std::string counts;
};

JunitTests ReadJunit(const std::string& xml) {
  JunitTests tests;
  for (size_t at = xml.find("<testcase "); at != std::string::npos;
       at = xml.find("<testcase ", at + 1)) {
    const std::string test = xml.substr(at, xml.find("</testcase>", at) - at);
    tests.outcomes += test.find("<failure ") != std::string::npos   ? 'F'
                      : test.find("<skipped ") != std::string::npos ? 'S'
                                                                    : 'P';
  }
  const size_t suite = xml.find("<testsuite name=\"perfwatch-report\" ");
  if (suite != std::string::npos) {
    tests.counts = xml.substr(suite, xml.find(" time=", suite) - suite);
  }
  return tests;
}

// --check's exit code as the JUnit file shows it: 1 where a test fails, else 3 where one is
// skipped, else 0.
int CheckOfJunit(const std::string& outcomes) {
  return outcomes.find('F') != std::string::npos   ? kExitGrows
         : outcomes.find('S') != std::string::npos ? kExitInconclusive
                                                   : kExitOk;
}

// A red test stands exactly where --check exits with 1, and a skipped one, with none red,
// exactly where it exits with 3: on every log of the corpus, for each choice of metrics, and
// for its pairs, the same program recorded twice, a leak against a flat program, and the
// reverse. Test by test, a run fails where the JSON says that it grows, and is skipped where it
// is inconclusive; a comparison's row fails where its answer is worse.
TEST(ReportMainTest, JunitFailsExactlyWhereCheckDoes) {
  const std::filesystem::path corpus = std::filesystem::path(PERFWATCH_REPORT_TESTDATA) / "corpus";
  std::istringstream truth(ReadFile((corpus / "truth.csv").string()));
  std::vector<std::string> files;
  std::vector<std::string> leaks;
  std::vector<std::string> flat;
  std::string header;
  std::getline(truth, header);
  for (std::string line; std::getline(truth, line);) {
    files.push_back(line.substr(0, line.find(',')));
    (line.find(",grows,") != std::string::npos ? leaks : flat).push_back(files.back());
  }
  ASSERT_GE(files.size(), 120u);
  std::vector<std::vector<std::string>> reports;
  for (const std::string& file : files) {
    for (const char* metrics : {"mem,vmem,threads", "mem", "vmem", "threads"}) {
      reports.push_back({"--metric", metrics, file});
    }
  }
  for (size_t i = 0; i < flat.size(); ++i) {
    const std::string& file = flat[i];
    if (file.size() > 5 && file.compare(file.size() - 5, 5, "a.csv") == 0) {
      const std::string second = file.substr(0, file.size() - 5) + "b.csv";
      reports.push_back({"--compare", file, second});
      reports.push_back({"--compare", second, file});
    }
  }
  for (size_t i = 0; i < leaks.size(); ++i) {
    const std::string& other = flat[i % flat.size()];
    for (const char* metrics : {"mem,vmem,threads", "mem", "threads"}) {
      reports.push_back({"--compare", "--metric", metrics, leaks[i], other});
      reports.push_back({"--compare", "--metric", metrics, other, leaks[i]});
    }
  }
  // No run at all.
  reports.push_back({"--runs", "200", files[0]});
  reports.push_back({"--compare", "--baseline-runs", "1", "--candidate-runs", "9", files[0]});

  TempDir dir;
  const std::string junit = dir.File("report.xml");
  const std::filesystem::path previous = std::filesystem::current_path();
  std::filesystem::current_path(corpus);
  std::array<int, 4> byCode{};
  for (std::vector<std::string> arguments : reports) {
    std::string shown;
    for (const std::string& argument : arguments) {
      shown += " " + argument;
    }
    arguments.insert(arguments.end(), {"--check", "--export-junit", junit, "--export-json", "-"});
    const Result result = Report(arguments);
    ASSERT_NE(result.code, kExitError) << shown << ": " << result.err;
    ++byCode[static_cast<size_t>(result.code)];
    const JunitTests tests = ReadJunit(ReadFile(junit));
    EXPECT_EQ(CheckOfJunit(tests.outcomes), result.code) << shown << ": " << tests.outcomes;
    const auto Count = [&](char outcome) {
      return std::to_string(std::count(tests.outcomes.begin(), tests.outcomes.end(), outcome));
    };
    EXPECT_EQ(tests.counts, "<testsuite name=\"perfwatch-report\" tests=\"" +
                                std::to_string(tests.outcomes.size()) + "\" failures=\"" +
                                Count('F') + "\" errors=\"0\" skipped=\"" + Count('S') + "\"")
        << shown;

    const nlohmann::json json = nlohmann::json::parse(result.out);
    std::string expected;
    if (json.contains("comparison")) {
      const nlohmann::json& judged = json["comparison"]["judged"];
      for (const nlohmann::json& row : json["comparison"]["rows"]) {
        if (std::find(judged.begin(), judged.end(), row["metric"]) == judged.end()) {
          continue;
        }
        const std::string answer = row["answer"];
        expected += answer == "worse" || answer == "faster" || answer == "new growth" ? 'F'
                    : answer == "too few to tell"                                     ? 'S'
                                                                                      : 'P';
      }
    } else {
      for (const nlohmann::json& run : json["runs"]) {
        expected += run["verdict"] == "grows" ? 'F' : run["verdict"] == "inconclusive" ? 'S' : 'P';
      }
      if (expected.empty()) {
        expected = "S";
      }
    }
    EXPECT_EQ(tests.outcomes, expected) << shown;
  }
  std::filesystem::current_path(previous);
  // Each answer of --check was met on the way, so that none of the three goes untried.
  EXPECT_GT(byCode[kExitOk], 0);
  EXPECT_GT(byCode[kExitGrows], 0);
  EXPECT_GT(byCode[kExitInconclusive], 0);
  std::printf("%zu reports: %d exit 0, %d exit 1, %d exit 3\n", reports.size(), byCode[kExitOk],
              byCode[kExitGrows], byCode[kExitInconclusive]);
}

// The names of the files in dir.
std::vector<std::string> FileNames(const TempDir& dir) {
  std::vector<std::string> names;
  for (const auto& entry : std::filesystem::directory_iterator(dir.path())) {
    names.push_back(entry.path().filename().string());
  }
  std::sort(names.begin(), names.end());
  return names;
}

// An export never writes over an input, nor two exports over each other, whatever the path
// that names the file: the report stops before it reads or writes anything.
TEST(ReportMainTest, AnExportThatNamesAnInputOrAnotherExportIsAUsageError) {
  TempDir dir;
  std::string log = dir.File("v.csv");
  WriteFile(log, kLog);
  std::string other = dir.File("other.csv");
  WriteFile(other, kLog);
  std::string link = dir.File("link.csv");
  std::filesystem::create_hard_link(log, link);
  const std::string spelledOtherwise = (dir.path() / "." / "v.csv").string();
  const std::string fresh = dir.File("fresh.json");
  const std::string freshOtherwise = (dir.path() / "." / "fresh.json").string();
  struct Case {
    std::vector<std::string> arguments;
    std::string err;
  };
  const Case cases[] = {
      {{"--check", log, "--export-csv", log},
       "--export-csv " + log + " would write over the input"},
      {{log, "--export-json", spelledOtherwise}, "would write over the input " + log},
      {{log, "--export-html", link}, "would write over the input " + log},
      {{other, log, "--export-markdown", log}, "would write over the input " + log},
      {{log, "--export-json", fresh, "--export-csv", fresh}, " name the same file"},
      {{log, "--export-json", fresh, "--export-html", freshOtherwise},
       "--export-json " + fresh + " and --export-html " + freshOtherwise + " name the same file"},
  };
  for (const Case& c : cases) {
    Result result = Report(c.arguments);
    EXPECT_EQ(result.code, kExitError) << c.err;
    EXPECT_NE(result.err.find(c.err), std::string::npos) << result.err;
    EXPECT_EQ(result.out, "");
    EXPECT_EQ(ReadFile(log), kLog);
    EXPECT_EQ(FileNames(dir), (std::vector<std::string>{"link.csv", "other.csv", "v.csv"}));
  }

  // Nor over the file that standard output goes to, which would replace what went there.
  const std::string out = dir.File("out.txt");
  WriteFile(out, "kept");
  const std::optional<FileIdentity> outFile = IdentityOf(out);
  ASSERT_TRUE(outFile.has_value());
  for (const std::vector<std::string>& arguments :
       {std::vector<std::string>{log, "--export-json", out},
        std::vector<std::string>{log, "--export-csv", "-", "--export-json",
                                 (dir.path() / "." / "out.txt").string()}}) {
    Result result = Report(arguments, outFile);
    EXPECT_EQ(result.code, kExitError) << arguments[2];
    EXPECT_NE(result.err.find(" is where standard output goes: use - to write it there"),
              std::string::npos)
        << result.err;
    EXPECT_EQ(result.out, "");
    EXPECT_EQ(ReadFile(out), "kept");
  }
  EXPECT_EQ(Report({log, "--export-json", dir.File("other.json")}, outFile).code, kExitOk);
}

// Each export is written under a name of its own and takes its file's name only when the whole
// report has been made: a report that fails leaves every file as it was, and nothing beside.
TEST(ReportMainTest, AReportThatFailsLeavesEveryFileAsItWas) {
  TempDir dir;
  std::string log = dir.File("v.csv");
  WriteFile(log, kLog);
  std::string keep = dir.File("keep.json");
  std::string also = dir.File("also.csv");
  struct Case {
    std::vector<std::string> arguments;
    std::string err;
  };
  const Case cases[] = {
      {{dir.File("missing.csv"), "--export-json", keep}, "missing.csv: "},
      // Read after the runs of v.csv have gone to the JSON.
      {{log, dir.path().string(), "--export-json", keep}, dir.path().string() + ": "},
      {{log, "--export-json", keep, "--export-csv", dir.File("no/such.csv")}, "such.csv: "},
      {{log, "--export-json", keep, "--export-csv", dir.path().string()}, ": "},
  };
  for (const Case& c : cases) {
    WriteFile(keep, "{}");
    WriteFile(also, "x");
    Result result = Report(c.arguments);
    EXPECT_EQ(result.code, kExitError) << c.err;
    EXPECT_NE(result.err.find(c.err), std::string::npos) << result.err;
    EXPECT_EQ(ReadFile(keep), "{}");
    EXPECT_EQ(FileNames(dir), (std::vector<std::string>{"also.csv", "keep.json", "v.csv"}));
  }
  // A report that is made replaces them, and leaves nothing else behind either.
  Result result = Report({log, "--export-json", keep, "--export-csv", also});
  EXPECT_EQ(result.code, kExitOk) << result.err;
  EXPECT_EQ(nlohmann::json::parse(ReadFile(keep))["runs"].size(), 3u);
  EXPECT_EQ(ReadFile(also).rfind("file,index,", 0), 0u);
  EXPECT_EQ(FileNames(dir), (std::vector<std::string>{"also.csv", "keep.json", "v.csv"}));
}

TEST(ReportMainTest, HelpAndVersion) {
  Result help = Report({"--help"});
  EXPECT_EQ(help.code, kExitOk);
  EXPECT_NE(help.out.find("Usage: perfwatch-report [OPTIONS] [FILE...]"), std::string::npos);
  for (const char* option : {"--runs", "--label", "--metric", "--warmup", "--min-growth", "--check",
                             "--compare", "--baseline-runs", "--baseline-label", "--candidate-runs",
                             "--candidate-label", "--export-json", "--export-markdown",
                             "--export-csv", "--export-junit", "--export-benchmark"}) {
    EXPECT_NE(help.out.find(option), std::string::npos) << option;
  }
  Result version = Report({"--version"});
  EXPECT_EQ(version.code, kExitOk);
  EXPECT_EQ(version.out, "perfwatch-report " PERFWATCH_VERSION "\n");
}

TEST(ReportMainTest, WritesEveryExportInOneRun) {
  TempDir dir;
  std::string log = dir.File("performance.csv");
  WriteFile(log, kLog + "not a log line\r\n");
  Result result = Report({"--export-json", dir.File("r.json"), "--export-markdown",
                          dir.File("r.md"), "--export-csv", dir.File("r.csv"), log});
  EXPECT_EQ(result.code, kExitOk);
  EXPECT_EQ(result.err,
            "perfwatch-report: " + log + ": skipped line 407, which is not a log line\n");
  // The table still goes to standard output.
  EXPECT_NE(result.out.find("verdict"), std::string::npos);
  nlohmann::json json = nlohmann::json::parse(ReadFile(dir.File("r.json")));
  ASSERT_EQ(json["runs"].size(), 3u);
  EXPECT_EQ(json["runs"][0]["verdict"], "grows");
  EXPECT_EQ(json["runs"][0]["grows"], nlohmann::json::array({"vmem"}));
  EXPECT_EQ(json["runs"][1]["verdict"], "flat");
  EXPECT_EQ(json["runs"][2]["verdict"], "inconclusive");
  EXPECT_EQ(ReadFile(dir.File("r.md")).rfind("### perfwatch-report\n", 0), 0u);
  EXPECT_EQ(ReadFile(dir.File("r.csv")).rfind("file,index,label,", 0), 0u);
}

TEST(ReportMainTest, AnExportToStandardOutputTakesThePlaceOfTheTable) {
  TempDir dir;
  std::string log = dir.File("performance.csv");
  WriteFile(log, kLog);
  Result result = Report({"--export-json", "-", "--runs", "2", log});
  EXPECT_EQ(result.code, kExitOk);
  nlohmann::json json = nlohmann::json::parse(result.out);
  ASSERT_EQ(json["runs"].size(), 1u);
  EXPECT_EQ(json["runs"][0]["label"], "steady");
}

TEST(ReportMainTest, ReadsPerformanceCsvOfTheCurrentDirectoryByDefault) {
  TempDir dir;
  WriteFile(dir.File("performance.csv"), kLog);
  std::filesystem::path previous = std::filesystem::current_path();
  std::filesystem::current_path(dir.path());
  Result result = Report({"--export-csv", "-"});
  std::filesystem::current_path(previous);
  EXPECT_EQ(result.code, kExitOk);
  EXPECT_NE(result.out.find("\r\nperformance.csv,1,leak,10:00:00 AM,200,"), std::string::npos)
      << result.out;
}

// The JSON that the Linux build makes of a log recorded with perfwatch (a leak, a flat run, and
// a few lines by hand: a quoted comment in Windows-1252, empty fields, midnight, a line that is
// not a log line), committed beside it: every platform must give the same. After a change to
// the figures, make it again with
//   cd report/testdata && ../../build/linux/perfwatch-report --export-json recorded.json
//   recorded.csv
TEST(ReportMainTest, GivesTheCommittedJsonOfARecordedLog) {
  const std::filesystem::path testdata = PERFWATCH_REPORT_TESTDATA;
  TempDir dir;
  std::filesystem::path previous = std::filesystem::current_path();
  std::filesystem::current_path(testdata);
  Result result = Report({"--export-json", dir.File("recorded.json"), "recorded.csv"});
  std::filesystem::current_path(previous);
  EXPECT_EQ(result.code, kExitOk);
  EXPECT_EQ(ReadFile(dir.File("recorded.json")), ReadFile((testdata / "recorded.json").string()));
}

}  // namespace
