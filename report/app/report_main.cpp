#include "report/app/report_main.h"

#include <cstdint>
#include <cstdlib>
#include <ctime>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <system_error>
#include <vector>

#include "report/app/command_line.h"
#include "report/app/follow_main.h"
#include "report/app/messages.h"
#include "report/export/export_forms.h"
#include "report/export/export_set.h"
#include "report/export/output_file.h"

namespace {

std::string LocalTimeNow() {
  std::time_t now = std::time(nullptr);
  std::tm local{};
  char text[32] = "";
  if (const std::tm* converted = std::localtime(&now); converted != nullptr) {
    local = *converted;
    std::strftime(text, sizeof text, "%Y-%m-%d %H:%M:%S", &local);
  }
  return text;
}

// The forms that the report writes, and where: the table on standard output unless an export
// goes there, first, then every export.
std::vector<ReportOutput> Outputs(const CommandLine& line, const ExportSet& exports,
                                  const ReportStreams& streams, std::unique_ptr<Exporter>& table) {
  std::vector<ReportOutput> outputs = exports.Outputs();
  if (!exports.ToStandardOutput()) {
    std::vector<std::string> names;
    for (const FileName& file : line.settings.files) {
      names.push_back(file.shown);
    }
    table = MakeTableExporter(streams.unicode, streams.tableWidth, names);
    outputs.insert(outputs.begin(), {table.get(), &streams.out});
  }
  return outputs;
}

// A job's summary ($GITHUB_STEP_SUMMARY) is meant to be added to, step after step: an export
// that replaces what it held says so, with the call that adds to it, so that nothing that an
// earlier step wrote there is lost without a word.
void SayWhenTheStepSummaryIsReplaced(const std::vector<ExportSet::Request>& requests,
                                     const Messages& messages) {
  const char* summary = std::getenv("GITHUB_STEP_SUMMARY");
  if (summary == nullptr || *summary == '\0') {
    return;
  }
  const std::optional<FileIdentity> target = IdentityOf(summary);
  std::error_code error;
  const std::uintmax_t bytes = std::filesystem::file_size(std::filesystem::u8path(summary), error);
  if (!target || !target->name.empty() || error || bytes == 0) {
    return;
  }
  for (const ExportSet::Request& request : requests) {
    if (request.file.path != ExportSet::kStandardOutput &&
        IdentityOf(request.file.path) == target) {
      const std::string option = std::string("--export-") + request.form->name;
      messages.Say(option + " " + request.file.shown +
                   " replaces what $GITHUB_STEP_SUMMARY held (" + std::to_string(bytes) +
                   " bytes); to add to the job's summary, use " + option +
                   " - >> \"$GITHUB_STEP_SUMMARY\"");
    }
  }
}

// A report is made only when all of it has been written: a failure to write standard output,
// whenever it came, outweighs every verdict.
bool Flushed(const ReportStreams& streams, const Messages& messages) {
  if (std::string failure = FlushOutput(streams.out); !failure.empty()) {
    messages.Say("standard output: " + failure);
    return false;
  }
  return true;
}

}  // namespace

int ReportMain(int argc, const char* const* argv, const ReportStreams& streams) {
  const Messages messages(streams.err);
  CommandLine line = ReadCommandLine(argc, argv);
  if (line.outcome == CommandLine::Outcome::kUsageError) {
    messages.Say(line.text);
    return kExitError;
  }
  if (line.outcome == CommandLine::Outcome::kAnswered) {
    streams.out << line.text;
    return Flushed(streams, messages) ? kExitOk : kExitError;
  }
  line.settings.madeAt = LocalTimeNow();
  if (line.follow || line.record) {
    return FollowMain(line, streams);
  }

  // Each export goes into a file of its own name only once the report has been made: until
  // then, a file of that name keeps what it holds, and a report that fails leaves it so.
  ExportSet exports(line.exports);
  if (std::string failure = exports.Conflict(line.settings.files, streams.outFile);
      !failure.empty()) {
    messages.Say(failure);
    return kExitError;
  }
  if (std::string failure = exports.Open(streams.out, streams.setOutBinary); !failure.empty()) {
    messages.Say(failure);
    return kExitError;
  }
  std::unique_ptr<Exporter> table;
  const ReportResult result =
      MakeReport(line.settings, Outputs(line, exports, streams, table),
                 [&](const std::string& message) { messages.Say(message); });
  if (result.failed || !Flushed(streams, messages)) {
    return kExitError;
  }
  SayWhenTheStepSummaryIsReplaced(line.exports, messages);
  if (std::string failure = exports.Commit(); !failure.empty()) {
    messages.Say(failure);
    return kExitError;
  }
  return ExitCode(result, line.check);
}

int ExitCode(const ReportResult& result, bool check) {
  if (!check) {
    return kExitOk;
  }
  if (result.comparison) {
    switch (*result.comparison) {
      case ComparisonOutcome::kWorse:
        return kExitGrows;
      case ComparisonOutcome::kTooFew:
        return kExitInconclusive;
      case ComparisonOutcome::kNotWorse:
        return kExitOk;
    }
  }
  if (result.anyGrows) {
    return kExitGrows;
  }
  return result.anyInconclusive || result.reported == 0 ? kExitInconclusive : kExitOk;
}
