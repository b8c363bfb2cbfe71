#include "report/pipeline/follow_report.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <functional>
#include <limits>
#include <memory>
#include <nlohmann/json.hpp>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include "log/time_text.h"
#include "report/export/export_forms.h"
#include "report/pipeline/make_report.h"
#include "report/units.h"
#include "testing/temp_dir.h"

namespace {

using testing_support::ReadFile;
using testing_support::TempDir;
using testing_support::WriteFile;

constexpr int64_t kMiB = 1024 * 1024;
const std::string kHeader = "TIME,MEM,VMEM,TREADS,COMMENTS\r\n";

// The lines of a run as the recorder writes them, one a second from startSecond on (seconds of
// the day), VMEM rising by vmemStep a second: lines first to last - 1 of it.
std::string RunLines(const std::string& comment, int startSecond, int first, int last,
                     int64_t vmemStep) {
  std::string lines;
  for (int i = first; i < last; ++i) {
    const int second = (startSecond + i) % (24 * 3600);
    char time[kTimeTextSize];
    FormatTimeText({second / 3600, second / 60 % 60, second % 60}, time);
    const int64_t noise = (i * 2 % 3) * 4096;
    lines += std::string(time) + "," + std::to_string(50 * kMiB + noise) + "," +
             std::to_string(100 * kMiB + vmemStep * i + noise) + ",4," + (i == 0 ? comment : "") +
             "\r\n";
  }
  return lines;
}

void Append(const std::string& path, const std::string& text) {
  std::ofstream out(path, std::ios::binary | std::ios::app);
  out << text;
}

// A following driven step by step: each pause takes the next step (a file appended to, truncated
// or replaced, a recorder that starts or ends), and once the steps are done the following is
// stopped as by Ctrl-C, unless it ended before.
struct Script {
  FollowSettings settings;
  std::vector<bool> recorded;  // of each file, as the steps set it
  std::vector<std::function<void(Script&)>> steps;
};

struct Followed {
  FollowResult result;
  std::string told;  // the lines off a terminal
  nlohmann::json json;
  std::vector<std::string> said;
  size_t stepsTaken = 0;
  int answered = 0;
  bool stopped = false;  // by the stop after the last step
};

Followed Follow(Script script) {
  Followed followed;
  std::ostringstream told;
  std::ostringstream json;
  std::unique_ptr<Exporter> exporter = MakeJsonExporter();
  const std::vector<ReportOutput> outputs = {{exporter.get(), &json}};
  std::vector<std::string> names;
  for (const FileName& file : script.settings.files) {
    names.push_back(file.shown);
  }
  LiveView view(told, LiveView::Form::kLines, true, 0, 0, names);
  script.recorded.resize(script.settings.files.size(), false);
  double clock = 0;
  FollowHooks hooks;
  hooks.recording = [&](size_t order, const FollowedFile&) { return script.recorded[order]; };
  hooks.stopRequested = [&] {
    followed.stopped = followed.stepsTaken == script.steps.size();
    return followed.stopped;
  };
  hooks.pause = [&] {
    if (followed.stepsTaken < script.steps.size()) {
      script.steps[followed.stepsTaken++](script);
    }
  };
  hooks.nowS = [&] { return clock += 0.1; };
  hooks.answered = [&] { ++followed.answered; };
  followed.result = FollowReport(script.settings, outputs, view, hooks,
                                 [&](const std::string& line) { followed.said.push_back(line); });
  followed.told = told.str();
  if (!followed.result.failed && !followed.result.noProcess) {
    followed.json = nlohmann::json::parse(json.str());
  }
  return followed;
}

FollowSettings Settings(const std::vector<std::string>& paths) {
  FollowSettings settings;
  for (const std::string& path : paths) {
    settings.files.push_back(NameOf(path));
  }
  return settings;
}

// "label:samples" of each run exported, in order, with its number: "1 leak:20".
std::vector<std::string> Runs(const nlohmann::json& json) {
  std::vector<std::string> runs;
  for (const nlohmann::json& run : json["runs"]) {
    runs.push_back(std::to_string(run["index"].get<int>()) + " " + run["label"].get<std::string>() +
                   ":" + std::to_string(run["samples"].get<int>()));
  }
  return runs;
}

size_t Count(const std::string& text, const std::string& part) {
  size_t count = 0;
  for (size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + 1)) {
    ++count;
  }
  return count;
}

TEST(FollowReportTest, ALineCutAtTheEndIsReadOnceWhole) {
  // The recorder's line arrives in two writes, and a look falls between them: the line is read
  // once whole, never skipped, and the run is not split where the look fell. With a recorder
  // holding the file, which then ends (--check ends there); and with a writer that holds
  // nothing, whose run looks whole at each look (followed until a stop).
  const std::string lines = RunLines("caf\xC3\xA9 run", 36000, 0, 20, 0);
  struct Case {
    const char* what;
    size_t cut;  // bytes of the lines written before the look
    bool recorded;
    size_t told;  // lines that tell its answer
  };
  const size_t second = lines.find("\r\n") + 2;
  const Case cases[] = {
      {"in a value", second + 15, true, 1},
      {"between CR and LF", second - 1, true, 1},
      {"in a UTF-8 character of the comment", lines.find("\xA9"), true, 1},
      // Told whole at its first line, and again at its end, once it had grown.
      {"in a value, nothing recording", second + 15, false, 2},
      // Nothing whole before the look.
      {"between CR and LF, nothing recording", second - 1, false, 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    TempDir dir;
    const std::string log = dir.File("performance.csv");
    WriteFile(log, kHeader + lines.substr(0, c.cut));
    Script script{Settings({log}), {c.recorded}, {}};
    script.settings.endAtAnswer = c.recorded;
    script.steps = {
        [&](Script&) { Append(log, lines.substr(c.cut)); },
        // The recorder ends: the run is whole.
        [&](Script& s) { s.recorded[0] = false; },
    };
    const Followed followed = Follow(script);
    EXPECT_EQ(followed.stopped, !c.recorded);
    EXPECT_EQ(Runs(followed.json), std::vector<std::string>{"1 caf\xC3\xA9 run:20"});
    EXPECT_TRUE(followed.said.empty()) << followed.said.front();
    EXPECT_NE(followed.told.find("run 1 caf\xC3\xA9 run: "), std::string::npos) << followed.told;
    EXPECT_EQ(Count(followed.told, "\n"), c.told) << followed.told;
  }
}

TEST(FollowReportTest, AUtf16LogIsReadAsItsFinishedFileIs) {
  // What Windows PowerShell makes of a log, followed as it is written: its byte-order mark, and a
  // code unit cut by a look. The comment is Cyrillic.
  std::u16string text = u"\uFEFF";
  for (char c : kHeader + RunLines("@", 36000, 0, 12, 0)) {
    text += c == '@' ? std::u16string(u"\u041F\u0440\u0438")
                     : std::u16string(1, static_cast<char16_t>(c));
  }
  std::string bytes;
  for (char16_t unit : text) {
    bytes += static_cast<char>(unit & 0xFF);
    bytes += static_cast<char>(unit >> 8);
  }
  for (size_t cut : {size_t{1}, size_t{3}, bytes.size() / 2 + 1}) {
    SCOPED_TRACE(cut);
    TempDir dir;
    const std::string log = dir.File("performance.csv");
    WriteFile(log, bytes.substr(0, cut));
    Script script{Settings({log}), {true}, {}};
    script.settings.endAtAnswer = true;
    script.steps = {[&](Script&) { Append(log, bytes.substr(cut)); },
                    [](Script& s) { s.recorded[0] = false; }};
    const Followed followed = Follow(script);
    EXPECT_EQ(Runs(followed.json), std::vector<std::string>{"1 \xD0\x9F\xD1\x80\xD0\xB8:12"});
    EXPECT_TRUE(followed.said.empty());
  }
}

TEST(FollowReportTest, AFileTruncatedOrReplacedIsReadAgainFromItsStart) {
  struct Case {
    const char* what;
    // Makes the change; false where the system refuses it (Windows may keep the name of a file
    // that is open, even one shared for deleting, until the reader lets go of it).
    std::function<bool(const std::string& log, const std::string& spare)> change;
    int samplesBefore;  // of the run read before the change
  };
  const std::string before = kHeader + RunLines("before", 36000, 0, 12, 0);
  const std::string after = kHeader + RunLines("after", 40000, 0, 15, 0);
  const Case cases[] = {
      {"truncated and written again",
       [&](const std::string& log, const std::string&) {
         std::filesystem::resize_file(log, 0);
         Append(log, after);
         return true;
       },
       12},
      {"truncated to less than was read, and written again",
       [&](const std::string& log, const std::string&) {
         std::filesystem::resize_file(log, 40);
         WriteFile(log, after);
         return true;
       },
       12},
      // The old file's last lines come before the rename: they are read, then the new file.
      {"replaced by a rename, after two more lines",
       [&](const std::string& log, const std::string& spare) {
         Append(log, RunLines("before", 36000, 12, 14, 0));
         WriteFile(spare, after);
         std::error_code refused;
         std::filesystem::rename(spare, log, refused);
         return !refused;
       },
       14},
      {"removed and made anew",
       [&](const std::string& log, const std::string&) {
         std::error_code refused;
         std::filesystem::remove(log, refused);
         WriteFile(log, after);
         return !refused && ReadFile(log) == after;
       },
       12},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    TempDir dir;
    const std::string log = dir.File("performance.csv");
    WriteFile(log, before);
    bool changed = true;
    Script script{Settings({log}), {}, {}};
    script.steps = {[&](Script&) { changed = c.change(log, dir.File("spare.csv")); },
                    [](Script&) {}};
    const Followed followed = Follow(script);
    if (!changed) {
      continue;  // nothing changed to follow
    }
    EXPECT_EQ(
        Runs(followed.json),
        (std::vector<std::string>{"1 before:" + std::to_string(c.samplesBefore), "2 after:15"}));
    ASSERT_EQ(followed.said.size(), 1u);
    EXPECT_EQ(
        followed.said[0],
        log + ": it became shorter, or another file took its name; read again from its start");
  }
}

TEST(FollowReportTest, RunsAreNumberedAcrossTheFilesAsTheReportOfTheFinishedFilesNumbersThem) {
  // What the files hold when the following begins is numbered as the report numbers it; a run
  // that starts later, in any file, takes the next number.
  TempDir dir;
  const std::string first = dir.File("a.csv");
  const std::string second = dir.File("b.csv");
  WriteFile(first, kHeader + RunLines("a1", 36000, 0, 12, 0) + RunLines("a2", 37000, 0, 12, 0));
  WriteFile(second, kHeader + RunLines("b1", 38000, 0, 12, 0));
  std::ostringstream offline;
  std::unique_ptr<Exporter> exporter = MakeJsonExporter();
  ReportSettings report;
  report.files = {NameOf(first), NameOf(second)};
  MakeReport(report, {{exporter.get(), &offline}}, [](const std::string&) {});
  EXPECT_EQ(Runs(nlohmann::json::parse(offline.str())),
            (std::vector<std::string>{"1 a1:12", "2 a2:12", "3 b1:12"}));

  Script script{Settings({first, second}), {}, {}};
  script.steps = {
      [&](Script&) { Append(first, RunLines("a3", 39000, 0, 12, 0)); },
      [&](Script&) { Append(second, RunLines("b2", 40000, 0, 12, 0)); },
      [](Script&) {},
  };
  const Followed followed = Follow(script);
  // In the order that they ended: a2 when a3 began, b1 when b2 did, and the rest at the end.
  EXPECT_EQ(Runs(followed.json),
            (std::vector<std::string>{"1 a1:12", "2 a2:12", "3 b1:12", "4 a3:12", "5 b2:12"}));
}

TEST(FollowReportTest, RunsAndLabelChooseWhatIsToldAndExported) {
  TempDir dir;
  const std::string log = dir.File("performance.csv");
  WriteFile(log, kHeader + RunLines("leak", 36000, 0, 200, 256 * 1024) +
                     RunLines("steady", 40000, 0, 200, 0) +
                     RunLines("steady too", 44000, 0, 30, 0));
  struct Case {
    const char* runs;
    const char* label;
    std::vector<std::string> exported;
  };
  const Case cases[] = {
      {nullptr, nullptr, {"1 leak:200", "2 steady:200", "3 steady too:30"}},
      {"2", nullptr, {"2 steady:200"}},
      {"last", nullptr, {"3 steady too:30"}},
      {"1,last", nullptr, {"1 leak:200", "3 steady too:30"}},
      {nullptr, "steady", {"2 steady:200", "3 steady too:30"}},
      {"1-2", "steady", {"2 steady:200"}},
      {"7", nullptr, {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.runs != nullptr ? c.runs : "-") + " " +
                 (c.label != nullptr ? c.label : "-"));
    Script script{Settings({log}), {}, {}};
    if (c.runs != nullptr) {
      script.settings.selection = *ParseRunList(c.runs);
    }
    if (c.label != nullptr) {
      script.settings.selection.label = c.label;
    }
    script.settings.endAtAnswer = true;
    script.steps = {[](Script&) {}};
    const Followed followed = Follow(script);
    EXPECT_EQ(Runs(followed.json), c.exported);
    // One line for each run that may be chosen, as it is told: the last run may be the last.
    for (const std::string& run : c.exported) {
      const std::string label = run.substr(run.find(' ') + 1, run.find(':') - run.find(' ') - 1);
      EXPECT_NE(followed.told.find("run " + run.substr(0, run.find(' ')) + " " + label + ": "),
                std::string::npos)
          << followed.told;
    }
    EXPECT_EQ(followed.result.report.reported, static_cast<int>(c.exported.size()));
    EXPECT_EQ(followed.result.report.anyGrows,
              std::find(c.exported.begin(), c.exported.end(), "1 leak:200") != c.exported.end());
  }
}

// The lines that a recorder appends, a few at each step, while it holds the file; then it ends.
Script Recording(const std::string& log, const std::string& lines, size_t linesPerStep) {
  Script script{Settings({log}), {true}, {}};
  std::vector<std::string> each;
  for (size_t at = 0; at < lines.size();) {
    size_t end = at;
    for (size_t i = 0; i < linesPerStep && end < lines.size(); ++i) {
      end = lines.find('\n', end) + 1;
    }
    each.push_back(lines.substr(at, end - at));
    at = end;
  }
  for (const std::string& part : each) {
    script.steps.push_back([log, part](Script&) { Append(log, part); });
  }
  script.steps.push_back([](Script& s) { s.recorded[0] = false; });
  return script;
}

TEST(FollowReportTest, AFinishedFileIsReplayedAtOnceWithTheAnswersOfItsRecording) {
  // Decisions are made on the log's own times: a run followed as it is recorded, a line at a
  // look, and the finished file replayed, give the same answers at the same seconds.
  const std::string leak = RunLines("leak", 36000, 0, 200, 256 * 1024);
  const std::string steady = RunLines("steady", 40000, 0, 200, 0);
  for (const std::string& lines : {leak, steady}) {
    TempDir dir;
    const std::string log = dir.File("performance.csv");
    WriteFile(log, kHeader);
    Script live = Recording(log, lines, 1);
    live.settings.plannedSpanS = 199;
    Followed recorded = Follow(live);
    ASSERT_EQ(recorded.json["runs"].size(), 1u);
    const nlohmann::json& asRecorded = recorded.json["runs"][0];

    Script replay{Settings({log}), {}, {}};
    replay.settings.plannedSpanS = 199;
    replay.settings.endAtAnswer = true;
    Followed replayed = Follow(replay);
    EXPECT_EQ(replayed.stepsTaken, 0u) << "at once";
    ASSERT_EQ(replayed.json["runs"].size(), 1u);
    const nlohmann::json& asReplayed = replayed.json["runs"][0];
    EXPECT_EQ(asReplayed.dump(), asRecorded.dump());
    EXPECT_EQ(replayed.told, recorded.told);
    // The answer came before the planned end, and was told with its time: a leak once it would
    // grow to the end even if it stopped now, flat only once a new leak could not be found by
    // the end any more.
    const double decidedS = asRecorded["decided_s"].get<double>();
    EXPECT_LT(decidedS, 199) << asRecorded.dump();
    EXPECT_NE(recorded.told.find(" at " + FormatSpan(decidedS) + " ("), std::string::npos)
        << recorded.told;
    EXPECT_EQ(asRecorded["verdict"], lines == leak ? "grows" : "flat") << asRecorded.dump();
  }
}

TEST(FollowReportTest, EndsAtTheAnswerAtTheRecordersEndOrAtAStop) {
  const std::string leak = RunLines("leak", 36000, 0, 200, 256 * 1024);
  struct Case {
    const char* what;
    bool check;
    double plannedSpanS;
    bool stopBeforeTheEnd;  // the stop comes while the recorder still writes
    bool endsEarly;         // before every line was appended
    const char* told;
    bool undecided;
  };
  const double unknown = std::numeric_limits<double>::quiet_NaN();
  const Case cases[] = {
      {"--check: at the first certain answer", true, 199, false, true, "run 1 leak: grows at ",
       false},
      {"--check without a plan: when the recorder ends", true, unknown, false, false,
       "run 1 leak: grows at its end (", false},
      {"without --check: at the stop, the answer told early", false, 199, false, false,
       "run 1 leak: grows at ", false},
      {"a stop before the answer is certain", true, unknown, true, false,
       "run 1 leak: grows when the following stopped, before its answer was certain (", true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    TempDir dir;
    const std::string log = dir.File("performance.csv");
    WriteFile(log, kHeader);
    Script script = Recording(log, leak, 10);
    script.settings.endAtAnswer = c.check;
    script.settings.plannedSpanS = c.plannedSpanS;
    if (c.stopBeforeTheEnd) {
      script.steps.pop_back();
    }
    if (!c.check) {
      script.steps.push_back([](Script&) {});
    }
    const Followed followed = Follow(script);
    EXPECT_EQ(followed.stepsTaken < script.steps.size(), c.endsEarly) << followed.stepsTaken;
    EXPECT_EQ(followed.told.rfind(c.told, 0), 0u) << followed.told;
    EXPECT_EQ(Count(followed.told, "\n"), 1u) << followed.told;
    EXPECT_EQ(followed.result.undecided, c.undecided);
    EXPECT_TRUE(followed.result.report.anyGrows);
    EXPECT_EQ(followed.answered, 0) << "only --record stops its recorder";
  }
}

TEST(FollowReportTest, RecordSaysWhenNoProcessHasTheName) {
  // A recorder whose samples find nothing: said at the third, the recorder stopped, and no form
  // finished, since the report fails.
  TempDir dir;
  const std::string log = dir.File("performance.csv");
  WriteFile(log, kHeader);
  std::string empty;
  for (int i = 0; i < 10; ++i) {
    empty += "10:00:0" + std::to_string(i) + " AM,,,," + (i == 0 ? "typo" : "") + "\r\n";
  }
  Script script = Recording(log, empty, 1);
  script.settings.record = true;
  script.settings.processName = "shopserver";
  script.settings.plannedSpanS = 9;
  const Followed followed = Follow(script);
  EXPECT_EQ(followed.said, std::vector<std::string>{"no process named shopserver is running"});
  EXPECT_TRUE(followed.result.noProcess);
  EXPECT_EQ(followed.answered, 1);
  EXPECT_LE(followed.stepsTaken, 4u);
  EXPECT_EQ(followed.told, "");
}

}  // namespace
