#include "report/app/follow_main.h"

#include <sys/stat.h>
#include <chrono>
#include <cmath>
#include <memory>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "app/command_line.h"
#include "log/log_format.h"
#include "report/app/messages.h"
#include "report/app/recorder.h"
#include "report/app/terminal.h"
#include "report/export/export_forms.h"
#include "report/export/export_set.h"
#include "report/export/output_file.h"
#include "report/pipeline/follow_report.h"

namespace {

// How long the following waits for more before it looks again.
constexpr auto kPause = std::chrono::milliseconds(100);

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

// The size of the file at path: where a run of a recorder started now begins.
long long SizeOf(const std::string& path) {
  struct stat status {};
  return stat(path.c_str(), &status) == 0 ? static_cast<long long>(status.st_size) : 0;
}

double SteadyNowS() {
  return std::chrono::duration<double>(std::chrono::steady_clock::now().time_since_epoch()).count();
}

}  // namespace

int FollowMain(CommandLine& line, const ReportStreams& streams) {
  const Messages messages(streams.err);
  ReportSettings& report = line.settings;
  FollowSettings settings;
  settings.files = report.files;
  settings.analysis = report.analysis;
  settings.madeAt = report.madeAt;
  settings.endAtAnswer = line.follow && line.check;
  Recorder recorder;
  std::optional<Plan> plan;
  if (line.record) {
    plan = ReadPlan(line.recorderLine);
    if (plan->settings.processName[0] == '\0') {
      messages.Say("--record: the recorder's command line names no process (-proc NAME)");
      return kExitError;
    }
    settings.oneRun = true;
    settings.processName = plan->settings.processName;
    settings.from = {SizeOf(settings.files[0].path)};
  } else if (!line.plan.empty()) {
    plan = ReadPlan(line.plan);
  }
  if (plan) {
    settings.plannedSpanS = plan->spanS;
    settings.plannedSamples = line.record ? plan->settings.repeatCount : 0;
    settings.intervalS = plan->settings.intervalMs / 1000.0;
  }

  ExportSet exports(line.exports);
  if (std::string failure = exports.Conflict(report.files, streams.outFile); !failure.empty()) {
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
  for (const FileName& file : report.files) {
    names.push_back(file.shown);
  }
  const bool live = !exports.ToStandardOutput() && streams.tableWidth > 0 && StdoutRedraws();
  LiveView view(streams.out, live, streams.unicode, streams.tableWidth,
                StdoutTerminalRows().value_or(0), names);
  std::unique_ptr<Exporter> table;
  if (!exports.ToStandardOutput() && !live) {
    // Off a terminal the answers come line by line, and the table of what was read at the end.
    table = MakeTableExporter(streams.unicode, streams.tableWidth, names);
    outputs.insert(outputs.begin(), {table.get(), &streams.out});
  }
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
      recorder.Stop();
      return true;
    }
    return false;
  };
  hooks.pause = [] { std::this_thread::sleep_for(kPause); };
  hooks.nowS = SteadyNowS;
  hooks.answered = [&] { recorder.Stop(); };
  const FollowResult result = FollowReport(settings, outputs, view, hooks,
                                           [&](const std::string& text) { messages.Say(text); });
  recorder.Stop();
  if (result.failed) {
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
  if (result.noProcess) {
    return kExitError;
  }
  if (line.record && recorder.ExitCode() != 0 && !result.answered) {
    messages.Say("the recorder ended with exit code " + std::to_string(recorder.ExitCode()));
    return kExitError;
  }
  if (!line.check) {
    return kExitOk;
  }
  if (!result.answered) {
    return kExitInconclusive;
  }
  return result.answer == Verdict::kGrows          ? kExitGrows
         : result.answer == Verdict::kInconclusive ? kExitInconclusive
                                                   : kExitOk;
}
