// perfwatch-report, end to end, on logs that the real perfwatch records of real processes.

#include <fcntl.h>
#include <spawn.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <map>
#include <nlohmann/json.hpp>
#include <regex>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "report/text_encoding.h"

#include "testing/child_process_posix.h"
#include "testing/perfwatch_process_posix.h"
#include "testing/temp_dir.h"

namespace {

using testing_support::ReadFile;
using testing_support::StartTestChild;
using testing_support::TempDir;
using testing_support::UniqueName;
using testing_support::WriteFile;
using Perfwatch = testing_support::PerfwatchProcess;

struct Output {
  int code = -1;
  std::string out;
};

// Runs a shell command and takes its standard output.
Output RunCommand(const std::string& command) {
  Output output;
  std::FILE* pipe = popen(command.c_str(), "r");
  if (pipe == nullptr) {
    return output;
  }
  char buffer[4096];
  for (size_t got; (got = std::fread(buffer, 1, sizeof buffer, pipe)) > 0;) {
    output.out.append(buffer, got);
  }
  int status = pclose(pipe);
  output.code = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  return output;
}

// Runs perfwatch-report with arguments (none holds a quote) and takes its standard output.
Output RunReport(const std::vector<std::string>& arguments) {
  std::string command = "'" PERFWATCH_REPORT_BINARY "'";
  for (const std::string& argument : arguments) {
    command += " '" + argument + "'";
  }
  return RunCommand(command);
}

TEST(PerfwatchReportTest, TellsALeakFromAFlatRunThatPerfwatchRecorded) {
  // Two processes recorded at once, each in its own directory: one that grows by 1 MiB every
  // 400 ms, one that stays as it is.
  const std::string leakName = UniqueName("leak");
  const std::string flatName = UniqueName("flat");
  auto leaking = StartTestChild(leakName, 2, 8);
  auto flat = StartTestChild(flatName, 3, 8);
  TempDir leakDir;
  TempDir flatDir;
  const std::vector<std::string> schedule = {"-time", "100", "-repeat", "140", "-text"};
  std::vector<std::string> leakArguments = {"-proc", leakName};
  std::vector<std::string> flatArguments = {"-proc", flatName};
  leakArguments.insert(leakArguments.end(), schedule.begin(), schedule.end());
  flatArguments.insert(flatArguments.end(), schedule.begin(), schedule.end());
  leakArguments.push_back("leak, nightly");
  flatArguments.push_back("flat");
  {
    Perfwatch recordLeak(leakDir.path(), leakArguments);
    Perfwatch recordFlat(flatDir.path(), flatArguments);
    for (int mebibytes = 9; mebibytes <= 45; ++mebibytes) {
      std::this_thread::sleep_for(std::chrono::milliseconds(400));
      ASSERT_TRUE(leaking->Resize(mebibytes));
    }
    ASSERT_EQ(recordLeak.Wait(), 0);
    ASSERT_EQ(recordFlat.Wait(), 0);
  }
  const std::string leakLog = leakDir.File("performance.csv");
  const std::string flatLog = flatDir.File("performance.csv");

  Output json = RunReport({"--export-json", "-", leakLog, flatLog});
  ASSERT_EQ(json.code, 0);
  nlohmann::json report = nlohmann::json::parse(json.out);
  ASSERT_EQ(report["runs"].size(), 2u) << json.out;
  const nlohmann::json& leak = report["runs"][0];
  const nlohmann::json& steady = report["runs"][1];
  EXPECT_EQ(leak["label"], "leak, nightly");
  EXPECT_EQ(leak["samples"], 140);
  EXPECT_EQ(leak["empty"], 0);
  EXPECT_EQ(leak["verdict"], "grows") << leak.dump();
  // The test child touches what it holds: its working set grows with its private bytes.
  EXPECT_EQ(leak["grows"], nlohmann::json::array({"mem", "vmem"})) << leak.dump();
  EXPECT_GT(leak["vmem"]["max"].get<int64_t>() - leak["vmem"]["first"].get<int64_t>(), 30 << 20);
  EXPECT_EQ(leak["threads"]["max"], 2);
  EXPECT_EQ(steady["label"], "flat");
  EXPECT_EQ(steady["index"], 2);
  EXPECT_EQ(steady["verdict"], "flat") << steady.dump();
  EXPECT_EQ(steady["threads"]["min"], 3);

  EXPECT_EQ(RunReport({"--check", leakLog, flatLog}).code, 1);
  EXPECT_EQ(RunReport({"--check", "--runs", "2", leakLog, flatLog}).code, 0);
  EXPECT_EQ(RunReport({"--check", "--label", "flat", leakLog, flatLog}).code, 0);
  Output table = RunReport({leakLog, flatLog});
  EXPECT_EQ(table.code, 0);
  EXPECT_NE(table.out.find("leak, nightly"), std::string::npos) << table.out;
  EXPECT_NE(table.out.find("2 runs: 1 grows, 1 flat"), std::string::npos) << table.out;
}

// What the shell gives a program for its standard streams, and what the program must make of
// them: a report that could not be written is never a success, and no file is touched then.
TEST(PerfwatchReportTest, AStandardStreamThatFailsOrIsClosedIsAnError) {
  TempDir dir;
  const std::string log = dir.File("recorded.csv");
  std::filesystem::copy_file(PERFWATCH_REPORT_TESTDATA "/recorded.csv", log);
  const std::string keep = dir.File("keep.json");
  struct Case {
    std::string arguments;  // and redirections
    int code;
    std::string err;  // what standard error says, or "-" for a case that closes it
  };
  const Case cases[] = {
      {"recorded.csv >/dev/full", 2, "standard output: No space left on device"},
      {"--export-json - recorded.csv >/dev/full", 2, "standard output: No space left on device"},
      // A growing run with --check would give 1: the report was not made.
      {"--check recorded.csv >/dev/full", 2, "standard output: No space left on device"},
      {"--help >/dev/full", 2, "standard output: No space left on device"},
      {"--export-json keep.json recorded.csv >/dev/full", 2, "standard output: No space left"},
      {"recorded.csv >&-", 2, "standard output: Bad file descriptor"},
      {"--export-json keep.json recorded.csv >&-", 2, "standard output: Bad file descriptor"},
      // A device is written as it is.
      {"--export-csv /dev/full recorded.csv >/dev/null", 2, "/dev/full: No space left on device"},
      {"--export-csv /dev/null --export-json /dev/null recorded.csv >/dev/null", 0, ""},
      // Standard input is one of the inputs when it is read.
      {"--export-csv keep.json - <keep.json", 2, "would write over the input -"},
      // A closed standard error lends its descriptor to no export: the warning about the
      // fixture's one line that is not a log line must not land in the JSON.
      {"--export-json out.json recorded.csv >/dev/null 2>&-", 0, "-"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.arguments);
    WriteFile(keep, "{}\n");
    std::filesystem::remove(dir.File("out.json"));
    std::string command = "cd '" + dir.path().string() + "' && '" PERFWATCH_REPORT_BINARY "' " +
                          c.arguments + (c.err == "-" ? "" : " 2>err.txt");
    int status = std::system(command.c_str());
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), c.code);
    if (c.err != "-") {
      std::string err = ReadFile(dir.File("err.txt"));
      std::string lastLine = err.substr(err.rfind('\n', err.size() - 2) + 1);
      EXPECT_EQ(lastLine.find("perfwatch-report: "), 0u) << err;
      EXPECT_NE(lastLine.find(c.err), std::string::npos) << err;
    }
    EXPECT_EQ(ReadFile(keep), "{}\n");
    if (c.err == "-") {
      EXPECT_TRUE(nlohmann::json::accept(ReadFile(dir.File("out.json"))));
    }
    // Nothing else is left in the directory.
    for (const auto& entry : std::filesystem::directory_iterator(dir.path())) {
      std::string name = entry.path().filename().string();
      EXPECT_TRUE(name == "recorded.csv" || name == "keep.json" || name == "err.txt" ||
                  name == "out.json")
          << name;
    }
  }
}

// /dev/stdout, /dev/fd/1 and /proc/self/fd/1 are standard output, as "-" is: an export there
// takes the place of the table, two of them are a usage error, and so is an export to the file
// that standard output already goes to, by whatever name. Nothing that went to standard output
// is lost to a file renamed over it.
TEST(PerfwatchReportTest, AnExportToStandardOutputByAnyNameTakesThePlaceOfTheTable) {
  TempDir dir;
  std::filesystem::copy_file(PERFWATCH_REPORT_TESTDATA "/recorded.csv", dir.File("in.csv"));
  const std::string report = "'" PERFWATCH_REPORT_BINARY "' in.csv ";
  const std::string cd = "cd '" + dir.path().string() + "' && ";
  ASSERT_EQ(std::system((cd + report + "--export-csv - >csv.txt 2>/dev/null").c_str()), 0);
  const std::string csv = ReadFile(dir.File("csv.txt"));
  ASSERT_EQ(csv.rfind("file,index,", 0), 0u) << csv;
  struct Case {
    std::string arguments;
    std::string output;  // where the shell sends standard output
    std::string before;  // out.txt before the report, with link.txt a hard link to it; "-": none
    int code;
    std::string out;  // what out.txt holds after it
    std::string err;  // a part of standard error, for a code of 2
  };
  const Case cases[] = {
      {"--export-csv /dev/stdout", ">out.txt", "-", 0, csv, ""},
      {"--export-csv /dev/fd/1", ">out.txt", "-", 0, csv, ""},
      {"--export-csv /proc/self/fd/1", ">out.txt", "-", 0, csv, ""},
      {"--export-csv /dev/stdout", "| cat >out.txt", "-", 0, csv, ""},
      {"--export-json - --export-csv /dev/stdout", ">out.txt", "-", 2, "",
       "only one export can go to standard output: --export-json - and --export-csv /dev/stdout"},
      {"--export-html /dev/fd/1 --export-csv /proc/self/fd/1", "| cat >out.txt", "-", 2, "",
       "--export-csv /proc/self/fd/1 and --export-html /dev/fd/1"},
      // The shell has emptied the file, or appends to it: the report adds nothing either way.
      {"--export-json out.txt", ">out.txt", "-", 2, "",
       "--export-json out.txt is where standard output goes: use - to write it there"},
      {"--export-json ./out.txt", ">>out.txt", "kept\n", 2, "kept\n", "is where standard output"},
      {"--export-json - --export-csv link.txt", ">>out.txt", "kept\n", 2, "kept\n",
       "--export-csv link.txt is where standard output goes"},
      // A device is written as it is, as standard output or not.
      {"--export-json /dev/null --export-csv /dev/stdout", ">out.txt", "-", 0, csv, ""},
      {"--export-json /dev/stdout", ">/dev/null", "kept\n", 0, "kept\n", ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.arguments + " " + c.output);
    std::filesystem::remove(dir.File("out.txt"));
    std::filesystem::remove(dir.File("link.txt"));
    if (c.before != "-") {
      WriteFile(dir.File("out.txt"), c.before);
      std::filesystem::create_hard_link(dir.File("out.txt"), dir.File("link.txt"));
    }
    const std::string command =
        cd + "{ " + report + c.arguments + " 2>err.txt; echo $? >code.txt; } " + c.output;
    ASSERT_EQ(std::system(command.c_str()), 0);
    EXPECT_EQ(std::stoi(ReadFile(dir.File("code.txt"))), c.code);
    EXPECT_EQ(ReadFile(dir.File("out.txt")), c.out);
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

// A report stopped by a signal while its exports are being written (here: waiting for a FIFO
// to be opened for writing) removes their temporary files and leaves the files as they were.
TEST(PerfwatchReportTest, AReportStoppedBySignalLeavesNoTemporaryFile) {
  for (int stop : {SIGINT, SIGTERM, SIGHUP}) {
    SCOPED_TRACE(stop);
    TempDir dir;
    const std::string input = dir.File("in.csv");
    ASSERT_EQ(mkfifo(input.c_str(), 0600), 0);
    const std::string keep = dir.File("keep.json");
    WriteFile(keep, "{}\n");
    std::vector<std::string> command = {PERFWATCH_REPORT_BINARY, "--export-json",     keep,
                                        "--export-csv",          dir.File("new.csv"), input};
    std::vector<char*> argv;
    for (std::string& argument : command) {
      argv.push_back(argument.data());
    }
    argv.push_back(nullptr);
    // Whatever the test was started with, the report gets the signals' usual effect.
    posix_spawnattr_t attributes;
    posix_spawnattr_init(&attributes);
    sigset_t stops;
    sigemptyset(&stops);
    sigaddset(&stops, stop);
    posix_spawnattr_setsigdefault(&attributes, &stops);
    posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETSIGDEF);
    pid_t child = -1;
    ASSERT_EQ(posix_spawn(&child, argv[0], nullptr, &attributes, argv.data(), environ), 0);
    posix_spawnattr_destroy(&attributes);
    auto temporaries = [&] {
      size_t count = 0;
      for (const auto& entry : std::filesystem::directory_iterator(dir.path())) {
        count += entry.path().filename().string().rfind(".", 0) == 0 ? 1u : 0u;
      }
      return count;
    };
    for (int i = 0; i < 1000 && temporaries() < 2; ++i) {
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    EXPECT_EQ(temporaries(), 2u);
    kill(child, stop);
    int status = 0;
    waitpid(child, &status, 0);
    EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == stop) << status;
    EXPECT_EQ(temporaries(), 0u);
    EXPECT_EQ(ReadFile(keep), "{}\n");
    EXPECT_FALSE(std::filesystem::exists(dir.File("new.csv")));
  }
}

// What perfwatch-report writes to its standard output when that is a terminal of
// terminalColumns (a pseudo-terminal, in a UTF-8 locale), or a pipe where terminalColumns is 0;
// with COLUMNS set to columns where that is not null. As a person sees it: line feeds, no CR.
std::string RunInTerminal(const std::vector<std::string>& arguments, unsigned short terminalColumns,
                          const char* columns) {
  int reader = -1;
  int writer = -1;
  if (terminalColumns > 0) {
    reader = posix_openpt(O_RDWR | O_NOCTTY);
    if (reader < 0 || grantpt(reader) != 0 || unlockpt(reader) != 0) {
      return "no pseudo-terminal";
    }
    writer = open(ptsname(reader), O_RDWR | O_NOCTTY);
    winsize size{};
    size.ws_row = 50;
    size.ws_col = terminalColumns;
    if (writer < 0 || ioctl(writer, TIOCSWINSZ, &size) != 0) {
      return "no pseudo-terminal";
    }
  } else {
    int ends[2];
    if (pipe(ends) != 0) {
      return "no pipe";
    }
    reader = ends[0];
    writer = ends[1];
  }
  std::vector<std::string> environment = {"LC_ALL=C.UTF-8"};
  for (char** variable = environ; *variable != nullptr; ++variable) {
    const std::string entry = *variable;
    const std::string name = entry.substr(0, entry.find('='));
    if (name != "COLUMNS" && name != "LC_ALL" && name != "LC_CTYPE" && name != "LANG") {
      environment.push_back(entry);
    }
  }
  if (columns != nullptr) {
    environment.push_back(std::string("COLUMNS=") + columns);
  }
  std::vector<char*> envp;
  for (std::string& variable : environment) {
    envp.push_back(variable.data());
  }
  envp.push_back(nullptr);
  std::vector<std::string> command = {PERFWATCH_REPORT_BINARY};
  command.insert(command.end(), arguments.begin(), arguments.end());
  std::vector<char*> argv;
  for (std::string& argument : command) {
    argv.push_back(argument.data());
  }
  argv.push_back(nullptr);
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_adddup2(&actions, writer, 1);
  posix_spawn_file_actions_addclose(&actions, reader);
  pid_t child = -1;
  int spawned = posix_spawn(&child, argv[0], &actions, nullptr, argv.data(), envp.data());
  posix_spawn_file_actions_destroy(&actions);
  close(writer);
  std::string text;
  char buffer[4096];
  // A pseudo-terminal ends with EIO once the child has gone, a pipe with 0.
  for (ssize_t got; spawned == 0 && (got = read(reader, buffer, sizeof buffer)) > 0;) {
    text.append(buffer, static_cast<size_t>(got));
  }
  close(reader);
  if (spawned == 0) {
    waitpid(child, nullptr, 0);
  }
  text.erase(std::remove(text.begin(), text.end(), '\r'), text.end());
  return text;
}

std::vector<std::string> Lines(const std::string& text) {
  std::vector<std::string> lines;
  std::istringstream stream(text);
  for (std::string line; std::getline(stream, line);) {
    lines.push_back(line);
  }
  return lines;
}

// The text with every run of spaces as one.
std::string Squeezed(const std::string& text) {
  return std::regex_replace(text, std::regex(" +"), " ");
}

TEST(PerfwatchReportTest, TableFitsTheTerminalAndKeepsEachRowsFigures) {
  const std::string log = PERFWATCH_REPORT_TESTDATA "/long_labels.csv";
  nlohmann::json report =
      nlohmann::json::parse(RunInTerminal({"--export-json", "-", log}, 0, nullptr));
  ASSERT_EQ(report["runs"].size(), 5u);
  using Headings = std::vector<std::string>;
  const Headings vmemOnly = {"run",  "label", "samples",    "span",   "first",
                             "peak", "last",  "VMEM trend", "verdict"};
  const Headings all = {"run",   "label", "start", "samples",    "span",
                        "first", "peak",  "last",  "first",      "peak",
                        "last",  "min",   "max",   "VMEM trend", "verdict"};
  struct Case {
    unsigned short terminal;  // 0: a pipe
    const char* columns;      // COLUMNS, or unset
    size_t width;             // what no line may pass; 0: no limit
    Headings headings;        // the columns, in order; none where the heading itself must wrap
  };
  const Case cases[] = {
      {80, nullptr, 80, {"run", "label", "samples", "span", "peak", "VMEM trend", "verdict"}},
      {120, nullptr, 120, vmemOnly},
      {200, nullptr, 200, all},
      // COLUMNS wins over the terminal's own width, down to one too narrow for a row.
      {200, "30", 30, {}},
      // Standard output that is not a terminal: its full width unless COLUMNS says otherwise.
      {0, "100", 100, vmemOnly},
      {0, nullptr, 0, all},
      {0, "wide", 0, all},
  };
  for (const Case& c : cases) {
    const std::string table = RunInTerminal({log}, c.terminal, c.columns);
    SCOPED_TRACE(std::to_string(c.terminal) + " columns, COLUMNS " +
                 (c.columns != nullptr ? c.columns : "unset") + ":\n" + table);
    const bool unicode = c.terminal > 0;
    std::vector<std::string> lines = Lines(table);
    for (const std::string& line : lines) {
      if (c.width > 0) {
        EXPECT_LE(DisplayWidth(line), c.width) << line;
      }
      if (!unicode) {
        EXPECT_EQ(ToAsciiText(line), line);
      }
    }
    if (!c.headings.empty()) {
      auto heading = std::find_if(lines.begin(), lines.end(), [](const std::string& line) {
        return line.rfind("run  ", 0) == 0;
      });
      ASSERT_NE(heading, lines.end());
      std::istringstream names(std::regex_replace(*heading, std::regex("  +"), "\t"));
      Headings shown;
      for (std::string name; std::getline(names, name, '\t');) {
        shown.push_back(name);
      }
      EXPECT_EQ(shown, c.headings);
    }
    // Each run's row, with the lines under it, which start past the column of the run numbers:
    // its label's start, its verdict, and the whole of its evidence.
    for (const nlohmann::json& run : report["runs"]) {
      const std::string index = std::to_string(run["index"].get<int>());
      std::string row;
      bool inRow = false;
      for (const std::string& line : lines) {
        size_t text = std::min(line.find_first_not_of(' '), line.size());
        bool startsRow = text < 4 && line.compare(text, index.size() + 2, index + "  ") == 0;
        bool underRow = inRow && text >= 4 && text < line.size();
        inRow = startsRow || underRow;
        if (inRow) {
          row += " " + line;
        }
      }
      row = Squeezed(row);
      std::string label = run["label"].get<std::string>();
      std::string evidence = run["evidence"].get<std::string>();
      if (!unicode) {
        label = ToAsciiText(label);
        evidence = ToAsciiText(evidence);
      }
      label = std::string(FirstColumns(label, 4));
      EXPECT_NE(row.find(" " + index + " " + label), std::string::npos) << row;
      EXPECT_NE(row.find(" " + run["verdict"].get<std::string>() + " "), std::string::npos) << row;
      EXPECT_NE(row.find("(" + Squeezed(evidence) + ")"), std::string::npos) << row;
    }
  }
}

TEST(PerfwatchReportTest, AJobSummaryThatAnExportReplacesIsNamed) {
  // A job's summary that an earlier step wrote: --export-markdown "$GITHUB_STEP_SUMMARY" says
  // that it replaces it, and how to add to it; the call that adds keeps it.
  TempDir dir;
  const std::string summary = dir.File("step_summary");
  const std::string log = std::string(PERFWATCH_REPORT_TESTDATA) + "/recorded.csv";
  const std::string environment = "GITHUB_STEP_SUMMARY='" + summary + "' ";
  WriteFile(summary, "## Build\n\nAll green.\n");
  Output replaced = RunCommand(environment + "'" PERFWATCH_REPORT_BINARY "' --export-markdown '" +
                               summary + "' '" + log + "' 2>&1");
  EXPECT_EQ(replaced.code, 0) << replaced.out;
  EXPECT_NE(replaced.out.find("--export-markdown " + summary +
                              " replaces what $GITHUB_STEP_SUMMARY held (21 bytes); to add to "
                              "the job's summary, use --export-markdown - >> "
                              "\"$GITHUB_STEP_SUMMARY\""),
            std::string::npos)
      << replaced.out;
  WriteFile(summary, "## Build\n\nAll green.\n");
  Output added = RunCommand(environment + "'" PERFWATCH_REPORT_BINARY "' --export-markdown - '" +
                            log + "' >> '" + summary + "' 2>'" + dir.File("err") + "'");
  EXPECT_EQ(added.code, 0);
  EXPECT_EQ(ReadFile(dir.File("err")).find("GITHUB_STEP_SUMMARY"), std::string::npos);
  const std::string both = ReadFile(summary);
  EXPECT_EQ(both.rfind("## Build\n\nAll green.\n### perfwatch-report\n", 0), 0u) << both;
}

TEST(PerfwatchReportTest, ComparesALeakWithItsFixThatPerfwatchRecorded) {
  // The same program before and after its fix, recorded at once: before, it grows by 1 MiB
  // every 400 ms; after, it holds its memory.
  const std::string beforeName = UniqueName("before");
  const std::string afterName = UniqueName("after");
  auto before = StartTestChild(beforeName, 2, 8);
  auto after = StartTestChild(afterName, 2, 8);
  TempDir beforeDir;
  TempDir afterDir;
  {
    Perfwatch recordBefore(beforeDir.path(), {"-proc", beforeName, "-time", "100", "-repeat", "140",
                                              "-text", "before the fix"});
    Perfwatch recordAfter(afterDir.path(), {"-proc", afterName, "-time", "100", "-repeat", "140",
                                            "-text", "after the fix"});
    for (int mebibytes = 9; mebibytes <= 45; ++mebibytes) {
      std::this_thread::sleep_for(std::chrono::milliseconds(400));
      ASSERT_TRUE(before->Resize(mebibytes));
    }
    ASSERT_EQ(recordBefore.Wait(), 0);
    ASSERT_EQ(recordAfter.Wait(), 0);
  }
  const std::string beforeLog = beforeDir.File("performance.csv");
  const std::string afterLog = afterDir.File("performance.csv");

  Output json = RunReport({"--compare", "--check", "--export-json", "-", beforeLog, afterLog});
  EXPECT_EQ(json.code, 0) << json.out;
  const nlohmann::json comparison = nlohmann::json::parse(json.out)["comparison"];
  EXPECT_EQ(comparison["answer"], "not worse") << comparison.dump();
  EXPECT_EQ(comparison["baseline"]["runs"], nlohmann::json::array({1}));
  EXPECT_EQ(comparison["candidate"]["runs"], nlohmann::json::array({2}));
  std::map<std::string, std::string> answers;
  for (const nlohmann::json& row : comparison["rows"]) {
    answers[row["metric"].get<std::string>() + " " + row["figure"].get<std::string>()] =
        row["answer"];
  }
  EXPECT_EQ(answers["vmem trend"], "fixed") << comparison.dump();
  EXPECT_EQ(answers["vmem level"], "better") << comparison.dump();
  EXPECT_EQ(answers["threads level"], "same") << comparison.dump();

  // The other way round, the fix is the baseline and the leak is new; as terminals of 80 and 40
  // columns show it, and one that COLUMNS makes narrower than any table is (20 columns), every
  // line within them.
  Output table = RunReport({"--compare", "--check", afterLog, beforeLog});
  EXPECT_EQ(table.code, 1);
  struct Terminal {
    unsigned short columns;
    const char* variable;  // COLUMNS, or unset
    size_t width;
  };
  for (const Terminal& t :
       {Terminal{80, nullptr, 80}, Terminal{40, nullptr, 40}, Terminal{80, "15", 20}}) {
    const std::string terminal =
        RunInTerminal({"--compare", afterLog, beforeLog}, t.columns, t.variable);
    const std::string shown = terminal.substr(terminal.find("\nbaseline") + 1);
    SCOPED_TRACE(std::to_string(t.width) + " columns:\n" + shown);
    if (t.width == 80) {
      std::printf("%s", shown.c_str());
    }
    std::string joined = shown;
    std::replace(joined.begin(), joined.end(), '\n', ' ');
    EXPECT_NE(Squeezed(joined).find(" the candidate is worse: MEM new growth: slope +"),
              std::string::npos);
    EXPECT_NE(shown.find("new growth"), std::string::npos);
    for (const std::string& line : Lines(terminal)) {
      EXPECT_LE(DisplayWidth(line), t.width) << line;
    }
  }
}

}  // namespace

namespace {

TEST(PerfwatchReportTest, ReadsEachInputOnceAsAStream) {
  // Standard input from a pipe, a FIFO whose writer comes late and writes in two goes, and a
  // character device, in one report: each is opened once and read to its end.
  TempDir dir;
  testing_support::WriteFile(dir.File("piped.csv"),
                             "TIME,MEM,VMEM,TREADS,COMMENTS\r\n10:00:00 AM,1,2,3,piped\r\n");
  testing_support::WriteFile(dir.File("first.csv"), "10:00:00 AM,4,5,6,fif");
  testing_support::WriteFile(dir.File("second.csv"), "o\r\n10:00:01 AM,7,8,9,\r\n");
  const std::string fifo = dir.File("fifo");
  ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
  const std::string in = "'" + dir.path().string() + "/";
  Output json =
      RunCommand("(sleep 0.2; cat " + in + "first.csv'; sleep 0.2; cat " + in + "second.csv') > '" +
                 fifo + "' & cat " + in +
                 "piped.csv' | timeout 60 '" PERFWATCH_REPORT_BINARY "' --export-json - - '" +
                 fifo + "' /dev/null; wait");
  ASSERT_EQ(json.code, 0) << json.out;
  nlohmann::json report = nlohmann::json::parse(json.out);
  ASSERT_EQ(report["runs"].size(), 2u) << json.out;
  EXPECT_EQ(report["runs"][0]["file"], "-");
  EXPECT_EQ(report["runs"][0]["label"], "piped");
  EXPECT_EQ(report["runs"][1]["file"], fifo);
  EXPECT_EQ(report["runs"][1]["label"], "fifo");
  EXPECT_EQ(report["runs"][1]["samples"], 2);
}

TEST(PerfwatchReportTest, EndsAtAnEndlessLine) {
  // /dev/zero is one line without end: the report stops once the line is longer than any log
  // could hold, with the file's failure.
  Output zero = RunCommand("timeout 60 '" PERFWATCH_REPORT_BINARY "' /dev/zero 2>&1");
  EXPECT_EQ(zero.code, 2);
  EXPECT_EQ(zero.out,
            "perfwatch-report: /dev/zero: stopped at a line longer than 1.00 GiB, which no log "
            "holds\n");
}

}  // namespace
