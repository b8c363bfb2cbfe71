#include "report/app/report_main.h"

#include <CLI/CLI.hpp>
#include <charconv>
#include <cstring>
#include <ctime>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "log/log_format.h"
#include "report/export/export_forms.h"
#include "report/export/output_file.h"
#include "report/pipeline/pipeline.h"
#include "report/text_encoding.h"
#include "report/units.h"

namespace {

constexpr const char kProgram[] = "perfwatch-report: ";
constexpr const char kStdout[] = "-";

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

// --metric LIST: the metrics whose verdicts --check judges.
std::array<bool, kMetricCount> ParseMetricList(const std::string& list) {
  std::array<bool, kMetricCount> judged{};
  size_t start = 0;
  for (;;) {
    size_t comma = list.find(',', start);
    std::string name = list.substr(start, comma == std::string::npos ? comma : comma - start);
    bool known = false;
    for (Metric metric : kMetrics) {
      if (name == MetricName(metric)) {
        judged[static_cast<size_t>(metric)] = true;
        known = true;
      }
    }
    if (!known) {
      throw CLI::ValidationError("--metric", "'" + name + "' is none of vmem, mem, threads");
    }
    if (comma == std::string::npos) {
      return judged;
    }
    start = comma + 1;
  }
}

void ParseWarmup(const std::string& text, AnalysisOptions* options) {
  if (std::optional<double> fraction = ParsePercent(text)) {
    if (*fraction >= 1) {
      throw CLI::ValidationError("--warmup", "the warm-up must be less than 100%");
    }
    options->warmupFraction = *fraction;
    options->warmupSeconds = -1;
  } else if (std::optional<double> seconds = ParseSeconds(text)) {
    options->warmupSeconds = *seconds;
  } else {
    throw CLI::ValidationError("--warmup",
                               "'" + text + "' is neither SECONDS (30, 2m) nor a PERCENT (20%)");
  }
}

void ParseMinGrowth(const std::string& text, AnalysisOptions* options) {
  if (std::optional<double> fraction = ParsePercent(text)) {
    options->minGrowthFraction = *fraction;
    options->minGrowthBytes = -1;
  } else if (std::optional<double> bytes = ParseSize(text)) {
    options->minGrowthBytes = *bytes;
    options->minGrowthFraction = -1;
  } else {
    throw CLI::ValidationError("--min-growth",
                               "'" + text + "' is neither a SIZE (4MiB) nor a PERCENT (5%)");
  }
}

struct Export {
  const ExportForm* form;
  std::string path;  // empty: not asked for
  std::unique_ptr<Exporter> exporter;
  std::unique_ptr<ExportFile> file;

  std::string Option() const { return std::string("--export-") + form->name; }
};

// Why the exports cannot be written as asked: one names an input, whose content it would
// replace, or two name the same file, by whatever path. Empty when they can.
std::string ExportsInConflict(const std::vector<std::string>& files,
                              const std::vector<Export>& exports) {
  std::vector<std::optional<FileIdentity>> inputs;
  std::vector<std::pair<const Export*, FileIdentity>> written;
  for (const Export& e : exports) {
    if (e.path.empty() || e.path == kStdout) {
      continue;
    }
    std::optional<FileIdentity> identity = IdentityOf(e.path);
    if (!identity) {
      continue;  // its directory is missing: opening it says so
    }
    // The inputs are looked up only once an export names a file: a report of many files that
    // writes none would otherwise ask after each of them once more than the reading does.
    if (inputs.empty()) {
      for (const std::string& file : files) {
        inputs.push_back(file == kStdout ? StandardInputIdentity() : IdentityOf(file));
      }
    }
    for (size_t i = 0; i < files.size(); ++i) {
      if (inputs[i] == identity) {
        return e.Option() + " " + ToUtf8Text(e.path) + " would write over the input " +
               ToUtf8Text(files[i]);
      }
    }
    for (const auto& [other, otherIdentity] : written) {
      if (otherIdentity == *identity) {
        return other->Option() + " " + ToUtf8Text(other->path) + " and " + e.Option() + " " +
               ToUtf8Text(e.path) + " name the same file";
      }
    }
    written.emplace_back(&e, *identity);
  }
  return "";
}

}  // namespace

size_t TableWidth(const char* columns, std::optional<size_t> terminalColumns) {
  if (columns != nullptr && *columns != '\0') {
    size_t width = 0;
    const char* end = columns + std::strlen(columns);
    auto [last, error] = std::from_chars(columns, end, width);
    if (error == std::errc() && last == end && width > 0) {
      return width;
    }
  }
  if (terminalColumns) {
    return *terminalColumns > 0 ? *terminalColumns : 80;
  }
  return 0;
}

int ReportMain(int argc, const char* const* argv, const ReportStreams& streams) {
  CLI::App app(
      "Summarises the runs that perfwatch recorded in FILE (performance.csv by default): one "
      "row per run with its memory, threads and a verdict on whether they grow.",
      "perfwatch-report");
  // Options are spelled alike on every platform: on Windows too, "/logs/x.csv" is a file.
  app.allow_windows_style_options(false);
  app.set_version_flag("--version", "perfwatch-report " PERFWATCH_VERSION,
                       "print the version and exit");
  app.set_help_flag("-h,--help", "print this help and exit");
  app.footer(
      "Verdicts: grows, grew then flat, inconclusive, flat.\n"
      "Exit codes: 0 done (with --check: no checked run grows); 1 with --check: some checked run "
      "grows;\n2 a usage error or a file that cannot be read or written; 3 with --check: none "
      "grows, but some\nchecked run is inconclusive, or no run is selected.\n"
      "With --compare, --check gives 1 when the candidate is worse (a level or peak that rose by "
      "a change\nthat counts, still grows, new growth), 0 when it is not (fixed included), 3 "
      "when the runs are\ntoo few to tell.");

  ReportSettings settings;
  std::vector<std::string> files;
  app.add_option("FILE", files, "the logs to read, in order (default: performance.csv)")
      ->type_name("FILE");
  app.add_option_function<std::string>(
         "--runs",
         [&](const std::string& list) {
           std::optional<RunSelection> selection = ParseRunList(list);
           if (!selection) {
             throw CLI::ValidationError("--runs",
                                        "'" + list + "' is not a list of runs such as 3,5-7,last");
           }
           std::string label = settings.selection.label;
           settings.selection = *selection;
           settings.selection.label = label;
         },
         "report and check only these runs, numbered from 1 across all files: numbers, ranges "
         "and 'last', comma-separated (3,5-7,last)")
      ->type_name("LIST");
  app.add_option_function<std::string>(
         "--label", [&](const std::string& text) { settings.selection.label = ToUtf8Text(text); },
         "report and check only the runs whose comment contains TEXT")
      ->type_name("TEXT");
  app.add_option_function<std::string>(
         "--metric",
         [&](const std::string& list) { settings.analysis.judged = ParseMetricList(list); },
         "what --check judges, comma-separated: vmem, mem, threads (default: all three)")
      ->type_name("LIST");
  app.add_option_function<std::string>(
         "--warmup", [&](const std::string& text) { ParseWarmup(text, &settings.analysis); },
         "the start of each run that the verdict leaves out (default: 20%)")
      ->type_name("SECONDS|PERCENT");
  app.add_option_function<std::string>(
         "--min-growth", [&](const std::string& text) { ParseMinGrowth(text, &settings.analysis); },
         "the least memory growth that counts (default: the larger of 1MiB and 5% of the median)")
      ->type_name("SIZE|PERCENT");
  app.add_flag("--check", settings.check,
               "make the exit code the verdict of the selected runs (see below)");
  bool compare = false;
  app.add_flag("--compare", compare,
               "compare a candidate group of runs with a baseline group: the runs of the first "
               "FILE with those of the second, or the groups that the options below choose");
  CompareSettings groups;
  groups.byFile = true;
  for (Side side : {Side::kBaseline, Side::kCandidate}) {
    const std::string name = side == Side::kBaseline ? "baseline" : "candidate";
    RunSelection& selection = side == Side::kBaseline ? groups.baseline : groups.candidate;
    GroupChoice& choice = side == Side::kBaseline ? groups.baselineChoice : groups.candidateChoice;
    app.add_option_function<std::string>(
           "--" + name + "-runs",
           [&, name](const std::string& list) {
             std::optional<RunSelection> parsed = ParseRunList(list);
             if (!parsed) {
               throw CLI::ValidationError(
                   "--" + name + "-runs",
                   "'" + list + "' is not a list of runs such as 3,5-7,last");
             }
             parsed->label = selection.label;
             selection = *parsed;
             choice.runs = list;
             groups.byFile = false;
           },
           "with --compare: the " + name + "'s runs, as --runs gives them")
        ->type_name("LIST");
    app.add_option_function<std::string>(
           "--" + name + "-label",
           [&](const std::string& text) {
             selection.label = ToUtf8Text(text);
             choice.label = selection.label;
             groups.byFile = false;
           },
           "with --compare: the " + name + "'s runs, those whose comment contains TEXT")
        ->type_name("TEXT");
  }

  std::vector<Export> exports;
  exports.reserve(ExportForms().size());
  for (const ExportForm& form : ExportForms()) {
    exports.push_back({&form, "", nullptr, {}});
    app.add_option(std::string("--export-") + form.name, exports.back().path,
                   std::string(form.description) + "; - for standard output, in place of the table")
        ->type_name("FILE");
  }

  try {
    app.parse(argc, argv);
    int toStdout = 0;
    for (const Export& e : exports) {
      toStdout += e.path == kStdout ? 1 : 0;
    }
    if (toStdout > 1) {
      throw CLI::ValidationError("only one export can go to standard output (-)");
    }
    const auto Chosen = [](const GroupChoice& choice) {
      return !choice.runs.empty() || !choice.label.empty();
    };
    const bool baselineChosen = Chosen(groups.baselineChoice);
    const bool candidateChosen = Chosen(groups.candidateChoice);
    if (!compare && (baselineChosen || candidateChosen)) {
      throw CLI::ValidationError(
          "--baseline-runs, --baseline-label, --candidate-runs and "
          "--candidate-label choose the groups of --compare");
    }
    if (compare && baselineChosen != candidateChosen) {
      throw CLI::ValidationError(std::string("--compare: choose the ") +
                                 (baselineChosen ? "candidate" : "baseline") + "'s runs too");
    }
    if (compare && groups.byFile && files.size() != 2) {
      throw CLI::ValidationError(
          "--compare needs two files, the baseline's and the candidate's, or groups chosen with "
          "--baseline-runs or --baseline-label and --candidate-runs or --candidate-label");
    }
  } catch (const CLI::ParseError& error) {
    if (error.get_exit_code() == static_cast<int>(CLI::ExitCodes::Success)) {
      app.exit(error, streams.out, streams.err);  // --help or --version
      if (std::string failure = FlushOutput(streams.out); !failure.empty()) {
        streams.err << kProgram << "standard output: " << failure << "\n";
        return kExitError;
      }
      return kExitOk;
    }
    // One line, with the arguments' text shown as file names are: a control character in an
    // argument must not reach the terminal.
    streams.err << kProgram << ToUtf8Text(error.what()) << "\n";
    return kExitError;
  }

  settings.files = files.empty() ? std::vector<std::string>{kLogFileName} : files;
  if (compare) {
    if (groups.byFile) {
      groups.baselineChoice.file = ToUtf8Text(files[0]);
      groups.candidateChoice.file = ToUtf8Text(files[1]);
    }
    settings.compare = groups;
  }
  settings.madeAt = LocalTimeNow();

  if (std::string conflict = ExportsInConflict(settings.files, exports); !conflict.empty()) {
    streams.err << kProgram << conflict << "\n";
    return kExitError;
  }

  // Each export goes into a file of its own name only once the report has been made: until
  // then, a file of that name keeps what it holds, and a report that fails leaves it so.
  std::vector<ReportOutput> outputs;
  bool tableOnStdout = true;
  for (Export& e : exports) {
    if (e.path.empty()) {
      continue;
    }
    e.exporter = e.form->make();
    if (e.path == kStdout) {
      tableOnStdout = false;
      streams.setOutBinary();
      outputs.push_back({e.exporter.get(), &streams.out});
      continue;
    }
    std::string failure;
    e.file = ExportFile::Open(e.path, &failure);
    if (!e.file) {
      streams.err << kProgram << ToUtf8Text(e.path) << ": " << failure << "\n";
      return kExitError;
    }
    outputs.push_back({e.exporter.get(), &e.file->Stream()});
  }
  std::unique_ptr<Exporter> table;
  if (tableOnStdout) {
    std::vector<std::string> names;
    for (const std::string& file : settings.files) {
      names.push_back(ToUtf8Text(file));
    }
    table = MakeTableExporter(streams.unicode, streams.tableWidth, names);
    outputs.insert(outputs.begin(), {table.get(), &streams.out});
  }

  int code = MakeReport(settings, outputs, streams.err);
  if (code == kExitError) {
    return code;
  }
  // A report is made only when all of it has been written: a failure to write standard output,
  // whenever it came, outweighs every verdict.
  if (std::string failure = FlushOutput(streams.out); !failure.empty()) {
    streams.err << kProgram << "standard output: " << failure << "\n";
    return kExitError;
  }
  for (Export& e : exports) {
    if (e.file == nullptr) {
      continue;
    }
    if (std::string failure = e.file->Commit(); !failure.empty()) {
      streams.err << kProgram << ToUtf8Text(e.path) << ": " << failure << "\n";
      return kExitError;
    }
  }
  return code;
}
