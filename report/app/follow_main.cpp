#include "report/app/follow_main.h"

#include <chrono>
#include <cmath>
#include <memory>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "app/command_line.h"
#include "report/app/messages.h"
#include "report/app/recorder.h"
#include "report/app/terminal.h"
#include "report/export/export_forms.h"
#include "report/export/export_set.h"
#include "report/export/output_file.h"
#include "report/pipeline/follow_report.h"

namespace {

// How long the following waits for more before it looks again.
constexpr int kPauseMs = 100;

// The recorder's plan, read from its command line exactly as perfwatch reads it.
struct Plan {
  RunSettings settings;
  double spanS = std::nan("");
};

Plan ReadPlan(const std::string& commandLine) {
  Plan plan;
  ParseCommandLine(commandLine.c_str(), &plan.settings);
  // The first sample at once, the second after 500 ms, then one every -time.
  const int repeat = plan.settings.repeatCount;
  plan.spanS = repeat < 2 ? 0 : 0.5 + (repeat - 2) * plan.settings.intervalMs / 1000.0;
  return plan;
}

double SteadyNowS() {
  return std::chrono::duration<double>(std::chrono::steady_clock::now().time_since_epoch()).count();
}

// What the following needs of the command line: the files, the plan, and what ends it.
FollowSettings SettingsOf(const CommandLine& line, const std::optional<Plan>& plan) {
  FollowSettings settings;
  settings.files = line.settings.files;
  settings.selection = line.settings.selection;
  settings.analysis = line.settings.analysis;
  settings.madeAt = line.settings.madeAt;
  settings.endAtAnswer = line.follow && line.check;
  settings.record = line.record;
  if (plan) {
    settings.plannedSpanS = plan->spanS;
    settings.plannedSamples = plan->settings.repeatCount;
    settings.intervalS = plan->settings.intervalMs / 1000.0;
  }
  if (line.record) {
    settings.processName = plan->settings.processName;
    // Its run begins where the file ends now: what is there already is another's.
    settings.from = {FollowedFile::SizeOf(settings.files[0].path)};
  }
  return settings;
}

// The exit code of a following that was made: what it read, as --check asks for it or not. A
// run still deciding when the following ended is inconclusive.
int FollowExitCode(const FollowResult& result, bool check) {
  ReportResult report = result.report;
  report.anyInconclusive |= result.undecided;
  return ExitCode(report, check);
}

}  // namespace

int FollowMain(CommandLine& line, const ReportStreams& streams) {
  const Messages messages(streams.err);
  std::optional<Plan> plan;
  if (line.record) {
    plan = ReadPlan(line.recorderLine);
    if (plan->settings.processName[0] == '\0') {
      messages.Say("--record: the recorder's command line names no process (-proc NAME)");
      return kExitError;
    }
  } else if (!line.plan.empty()) {
    plan = ReadPlan(line.plan);
  }
  const FollowSettings settings = SettingsOf(line, plan);

  ExportSet exports(line.exports);
  if (std::string failure = exports.Conflict(settings.files, streams.outFile); !failure.empty()) {
    messages.Say(failure);
    return kExitError;
  }
  // Ctrl-C ends the following, and the exports are still written.
  CatchStopSignals();
  if (std::string failure = exports.Open(streams.out, streams.setOutBinary); !failure.empty()) {
    messages.Say(failure);
    return kExitError;
  }
  std::vector<ReportOutput> outputs = exports.Outputs();
  std::vector<std::string> names;
  for (const FileName& file : settings.files) {
    names.push_back(file.shown);
  }
  const bool terminal =
      !exports.ToStandardOutput() && streams.stdoutRedraws != nullptr && streams.stdoutRedraws();
  const LiveView::Form form = exports.ToStandardOutput() ? LiveView::Form::kSilent
                              : terminal                 ? LiveView::Form::kTerminal
                                                         : LiveView::Form::kLines;
  LiveView view(streams.out, form, streams.unicode, streams.tableWidth,
                terminal ? StdoutTerminalRows().value_or(0) : 0, names);
  std::unique_ptr<Exporter> table;
  if (form == LiveView::Form::kLines) {
    // Off a terminal the answers come line by line, and the table of what was read at the end.
    table = MakeTableExporter(streams.unicode, streams.tableWidth, names);
    outputs.insert(outputs.begin(), {table.get(), &streams.out});
  }
  // Words on standard error would run into the live view: it makes way for them.
  const MessageSink say = [&](const std::string& text) {
    view.Erase();
    messages.Say(text);
  };
  // The recorder's own words go on as they are, but for the one that the following has already
  // said in its own ("no process named X is running").
  const std::string saidAlready =
      line.record ? "perfwatch: no process named " + settings.processName + " was running" : "";
  const RecorderLine forward = [&](const std::string& text) {
    if (text == saidAlready) {
      return;
    }
    view.Erase();
    streams.err << text << '\n';
    streams.err.flush();
  };

  Recorder recorder;
  if (line.record) {
    std::string failure;
    if (!recorder.Start(line.recorderLine, &failure)) {
      messages.Say(failure);
      return kExitError;
    }
  }
  FollowHooks hooks;
  hooks.recording = [&](size_t, const FollowedFile& file) {
    return line.record ? recorder.Running() : FileIsRecorded(file, line.pid);
  };
  hooks.stopRequested = [&] {
    if (StopRequested()) {
      recorder.Stop(forward);
      return true;
    }
    return false;
  };
  hooks.pause = [&] {
    if (line.record) {
      recorder.Wait(kPauseMs, forward);
    } else {
      std::this_thread::sleep_for(std::chrono::milliseconds(kPauseMs));
    }
  };
  hooks.nowS = SteadyNowS;
  hooks.answered = [&] { recorder.Stop(forward); };
  hooks.recorderFailed = [&] { return recorder.ExitCode() > 0; };
  const FollowResult result = FollowReport(settings, outputs, view, hooks, say);
  recorder.Stop(forward);
  if (line.record && recorder.ExitCode() > 0) {
    // What went wrong, it said itself, above.
    say("the recorder ended with exit code " + std::to_string(recorder.ExitCode()));
    return kExitError;
  }
  if (result.failed || result.noProcess) {
    return kExitError;
  }
  if (std::string failure = FlushOutput(streams.out); !failure.empty()) {
    messages.Say("standard output: " + failure);
    return kExitError;
  }
  if (std::string failure = exports.Commit(); !failure.empty()) {
    messages.Say(failure);
    return kExitError;
  }
  return FollowExitCode(result, line.check);
}
