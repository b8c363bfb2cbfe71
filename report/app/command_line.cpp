/*
 * Turns the arguments into a CommandLine, or into the text that answers or refuses them. Options
 * first registers each option with CLI11, bound to a field of the result or of itself, or to a
 * callback that parses the value. Parsing then fills those fields, and Finish checks the options
 * against each other before it builds the files, comparison and exports. A bad value or
 * combination is thrown as a CLI11 error, which ReadCommandLine turns into an outcome and its
 * text.
 */
#include "report/app/command_line.h"

#include <CLI/CLI.hpp>
#include <optional>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include "log/log_format.h"
#include "perfwatch_version.h"
#include "report/app/option_values.h"
#include "report/export/output_file.h"

namespace {

constexpr const char kDescription[] =
    "Summarises the runs that perfwatch recorded in FILE (performance.csv by default): one row "
    "per run with its memory, threads and a verdict on whether they grow.";
// Shown below the option list by --help. Nothing here enforces these codes, so the text must be
// kept in step with the code that returns them.
constexpr const char kFooter[] =
    "Verdicts: grows, grew then flat, inconclusive, flat.\n"
    "Exit codes: 0 done (with --check: no checked run grows); 1 with --check: some checked run "
    "grows;\n2 a usage error or a file that cannot be read or written; 3 with --check: none "
    "grows, but some\nchecked run is inconclusive, or no run is selected.\n"
    "With --compare, --check gives 1 when the candidate is worse (a level or peak that rose by "
    "a change\nthat counts, faster growth, new growth), 0 when it is not (a leak that still "
    "grows at the same\nrate included), 3 when the runs are too few to tell.\n"
    "With --follow or --record, a run still deciding when the following stops counts as "
    "inconclusive;\nwith --record, 2 also when the recorder cannot start or fails, or no "
    "process has the name.";

// An option's value read by parse, or the usage error that says why it is none.
template <typename Value>
Value Checked(const std::string& option, std::optional<Value> value, const std::string& text,
              const char* what) {
  if (!value) {
    // CLI11 puts the option's name before the message, as in "--runs: 'x' is not a list of runs
    // such as 3,5-7,last". It is a ParseError, so ReadCommandLine catches it.
    throw CLI::ValidationError(option, "'" + text + "' is not " + what);
  }
  return *std::move(value);
}

// Serves parsers that write into their target themselves and return the reason for a failure; an
// empty string means success.
void Require(const std::string& option, const std::string& failure) {
  if (!failure.empty()) {
    throw CLI::ValidationError(option, failure);
  }
}

// The options, as CLI11 is told of them, and what each fills in.
class Options {
 public:
  // Both arguments must outlive this object. CLI11 keeps references to its members and callbacks
  // that use them, so it must stay in place until parsing is over; a copy would not receive the
  // values.
  explicit Options(CLI::App& cli, CommandLine& line) : app(cli), result(line) {
    // Options are spelled alike on every platform: on Windows too, "/logs/x.csv" is a file.
    app.allow_windows_style_options(false);
    // The two literals join at compile time, so PERFWATCH_VERSION has to be a string literal.
    app.set_version_flag("--version", "perfwatch-report " PERFWATCH_VERSION,
                         "print the version and exit");
    app.set_help_flag("-h,--help", "print this help and exit");
    app.footer(kFooter);
    AddSelection();
    AddVerdict();
    AddComparison();
    AddFollowing();
    AddExports();
  }

  // After parsing: what the options say together.
  void Finish() {
    // The checks come before anything is built, since the code below relies on them. Their order
    // also decides which error is reported when several apply.
    CheckExports();
    CheckComparison();
    CheckFollowing();
    ReportSettings& settings = result.settings;
    for (const std::string& file : files) {
      settings.files.push_back(NameOf(file));
    }
    // Also the case with --record, for which CheckFollowing has refused every FILE.
    if (settings.files.empty()) {
      settings.files.push_back(NameOf(kLogFileName));
    }
    if (compare) {
      // Both indexes exist: CheckComparison has required exactly two files here, and
      // settings.files holds one entry for each, in the same order.
      if (groups.groups.byFile) {
        groups.choices[Side::kBaseline].file = settings.files[0].shown;
        groups.choices[Side::kCandidate].file = settings.files[1].shown;
      }
      settings.compare = groups;
    }
    for (const auto& [form, path] : exportPaths) {
      // An empty path means that this export was not asked for.
      if (!path.empty()) {
        FileName name = NameOf(path);
        // Any other name of standard output is replaced by the one spelling, so later code has a
        // single value to compare with.
        if (ToStandardOutput(path)) {
          name.path = ExportSet::kStandardOutput;
        }
        result.exports.push_back({form, name});
      }
    }
  }

 private:
  void AddSelection() {
    app.add_option("FILE", files, "the logs to read, in order (default: performance.csv)")
        ->type_name("FILE");
    RunSelection& selection = result.settings.selection;
    app.add_option_function<std::string>(
           "--runs",
           [&](const std::string& list) {
             // The assignment below replaces the whole selection, label included. Keeping the
             // label lets --runs and --label combine, whichever callback runs first.
             std::string label = selection.label;
             selection =
                 Checked("--runs", ParseRunList(list), list, "a list of runs such as 3,5-7,last");
             selection.label = label;
           },
           "report and check only these runs, numbered from 1 across all files: numbers, ranges "
           "and 'last', comma-separated (3,5-7,last)")
        ->type_name("LIST");
    app.add_option_function<std::string>(
           "--label", [&](const std::string& text) { selection.label = ToUtf8Text(text); },
           "report and check only the runs whose comment contains TEXT")
        ->type_name("TEXT");
  }

  void AddVerdict() {
    AnalysisOptions& analysis = result.settings.analysis;
    app.add_option_function<std::string>(
           "--metric",
           [&](const std::string& list) {
             std::string unknown;
             std::optional<std::array<bool, kMetricCount>> judged = ParseMetricList(list, &unknown);
             if (!judged) {
               throw CLI::ValidationError("--metric",
                                          "'" + unknown + "' is none of vmem, mem, threads");
             }
             // Set only once the whole list has parsed, so a bad entry leaves the judged metrics
             // as they were.
             analysis.judged = *judged;
           },
           "what --check judges, comma-separated: vmem, mem, threads (default: all three)")
        ->type_name("LIST");
    app.add_option_function<std::string>(
           "--warmup",
           [&](const std::string& text) { Require("--warmup", ParseWarmup(text, analysis)); },
           "the start of each run that the verdict leaves out (default: 20%)")
        ->type_name("SECONDS|PERCENT");
    app.add_option_function<std::string>(
           "--min-growth",
           [&](const std::string& text) {
             Require("--min-growth", ParseMinGrowth(text, analysis));
           },
           "the least memory growth that counts (default: the larger of 1MiB and 5% of the median)")
        ->type_name("SIZE|PERCENT");
    app.add_flag("--check", result.check,
                 "make the exit code the verdict of the selected runs (see below)");
  }

  void AddComparison() {
    app.add_flag("--compare", compare,
                 "compare a candidate group of runs with a baseline group: the runs of the first "
                 "FILE with those of the second, or the groups that the options below choose");
    // Registers a -runs and a -label option for each side, such as --baseline-runs and
    // --candidate-label. The references taken here are to parts of groups, so they stay good after
    // the loop.
    for (Side side : kSides) {
      const std::string name = side == Side::kBaseline ? "baseline" : "candidate";
      RunSelection& selection = groups.groups.chooses[side];
      GroupChoice& choice = groups.choices[side];
      app.add_option_function<std::string>(
             "--" + name + "-runs",
             [&, name](const std::string& list) {
               std::string label = selection.label;
               selection = Checked("--" + name + "-runs", ParseRunList(list), list,
                                   "a list of runs such as 3,5-7,last");
               selection.label = label;
               // The text as typed is kept beside the parsed list; CheckComparison tells from it
               // that this side was chosen.
               choice.runs = list;
               // One group option on either side is enough to end the pairing by file. "--compare
               // --baseline-runs 1-3" alone is then refused for want of a candidate, however many
               // files are given.
               groups.groups.byFile = false;
             },
             "with --compare: the " + name + "'s runs, as --runs gives them")
          ->type_name("LIST");
      app.add_option_function<std::string>(
             "--" + name + "-label",
             [&](const std::string& text) {
               selection.label = ToUtf8Text(text);
               choice.label = selection.label;
               groups.groups.byFile = false;
             },
             "with --compare: the " + name + "'s runs, those whose comment contains TEXT")
          ->type_name("TEXT");
    }
  }

  void AddFollowing() {
    app.add_flag("--follow", result.follow,
                 "follow the files as they grow, show the runs live, and write the exports when "
                 "it ends (Ctrl-C, the input's end, or with --check the first certain answer)");
    app.add_option_function<std::string>(
           "--record",
           [&](const std::string& line) {
             // A separate flag, so that later checks need not infer from the text whether --record
             // was given.
             result.record = true;
             result.recorderLine = line;
           },
           "start perfwatch with this command line, follow its run in performance.csv here, "
           "and stop it once the answer is certain")
        ->type_name("\"RECORDER COMMAND LINE\"");
    app.add_option("--plan", result.plan,
                   "with --follow: the recorder's -time and -repeat, which give the planned length "
                   "that early answers need")
        ->type_name("\"-time MS -repeat N\"");
    // PositiveNumber refuses 0, which leaves 0 free to mean "not given" in CheckFollowing.
    app.add_option("--pid", result.pid,
                   "with --follow: the recorder's process; its end ends the recording")
        ->type_name("PID")
        ->check(CLI::PositiveNumber);
  }

  void AddExports() {
    // CLI11 keeps a reference to each path string in this vector. Without the reserve, a later
    // emplace_back could move the elements and leave earlier options writing to freed memory.
    exportPaths.reserve(ExportForms().size());
    for (const ExportForm& form : ExportForms()) {
      // The form's address goes on into result.exports, so the table that ExportForms gives must
      // outlive the result.
      exportPaths.emplace_back(&form, "");
      app.add_option(
             std::string("--export-") + form.name, exportPaths.back().second,
             std::string(form.description) + "; - for standard output, in place of the table")
          ->type_name("FILE");
    }
  }

  // Whether an export to path goes to standard output: "-", or another of its names, which a
  // file renamed over would take what went there from it.
  static bool ToStandardOutput(const std::string& path) {
    return path == ExportSet::kStandardOutput || NamesStandardOutput(path);
  }

  // Remembers the first export bound for standard output and refuses a second, naming both in the
  // message. Two would mix their contents in one stream.
  void CheckExports() const {
    std::string first;
    for (const auto& [form, path] : exportPaths) {
      if (!ToStandardOutput(path)) {
        continue;
      }
      const std::string option = std::string("--export-") + form->name + " " + path;
      if (!first.empty()) {
        throw CLI::ValidationError("only one export can go to standard output: " + first + " and " +
                                   option);
      }
      first = option;
    }
  }

  void CheckFollowing() const {
    if (result.follow && result.record) {
      throw CLI::ValidationError("--follow and --record: choose one");
    }
    if ((result.follow || result.record) && compare) {
      throw CLI::ValidationError("--compare reads finished files: not with --follow or --record");
    }
    if (result.record && !files.empty()) {
      throw CLI::ValidationError(
          "--record follows the performance.csv that its recorder writes "
          "here: no FILE");
    }
    // This refuses them beside --record too, since follow is false there.
    if (!result.follow && (!result.plan.empty() || result.pid != 0)) {
      throw CLI::ValidationError("--plan and --pid go with --follow");
    }
    const RunSelection& selection = result.settings.selection;
    if (result.record && (selection.ByNumber() || !selection.label.empty())) {
      throw CLI::ValidationError(
          "--record reports the one run that it records: not with --runs or --label");
    }
  }

  // Refuses group options without --compare, then a group chosen for one side only, then a pairing
  // by file without exactly two files. With both groups chosen, the number of files is free: three
  // logs pass, while "--compare a.csv b.csv c.csv" does not.
  void CheckComparison() const {
    const auto Chosen = [](const GroupChoice& choice) {
      return !choice.runs.empty() || !choice.label.empty();
    };
    const bool baselineChosen = Chosen(groups.choices[Side::kBaseline]);
    const bool candidateChosen = Chosen(groups.choices[Side::kCandidate]);
    if (!compare && (baselineChosen || candidateChosen)) {
      throw CLI::ValidationError(
          "--baseline-runs, --baseline-label, --candidate-runs and "
          "--candidate-label choose the groups of --compare");
    }
    // Unequal means that exactly one side was chosen; the message names the other.
    if (compare && baselineChosen != candidateChosen) {
      throw CLI::ValidationError(std::string("--compare: choose the ") +
                                 (baselineChosen ? "candidate" : "baseline") + "'s runs too");
    }
    if (compare && groups.groups.byFile && files.size() != 2) {
      throw CLI::ValidationError(
          "--compare needs two files, the baseline's and the candidate's, or groups chosen with "
          "--baseline-runs or --baseline-label and --candidate-runs or --candidate-label");
    }
  }

  CLI::App& app;
  CommandLine& result;
  // As typed; Finish turns them into file names.
  std::vector<std::string> files;
  bool compare = false;
  // Filled by the callbacks even without --compare, and copied to the settings only with it.
  CompareSettings groups;
  std::vector<std::pair<const ExportForm*, std::string>> exportPaths;
};

}  // namespace

// No CLI11 parse error leaves this function: the caller learns of it from outcome and text.
// Exceptions of other kinds pass through.
CommandLine ReadCommandLine(int argc, const char* const* argv) {
  CommandLine line;
  CLI::App app(kDescription, "perfwatch-report");
  Options options(app, line);
  try {
    app.parse(argc, argv);
    // Inside the try, so that a bad combination is reported in the same way as a bad value.
    options.Finish();
  } catch (const CLI::ParseError& error) {
    // CLI11 reports --help and --version by throwing as well, with the exit code for success.
    if (error.get_exit_code() == static_cast<int>(CLI::ExitCodes::Success)) {
      // app.exit would print to the standard streams by default; here the text is captured for the
      // caller to print.
      std::ostringstream answer;
      std::ostringstream ignored;
      app.exit(error, answer, ignored);  // --help or --version
      line.outcome = CommandLine::Outcome::kAnswered;
      line.text = answer.str();
      return line;
    }
    // The arguments' text shown as file names are: a control character in an argument must not
    // reach the terminal.
    line.outcome = CommandLine::Outcome::kUsageError;
    line.text = ToUtf8Text(error.what());
  }
  // After a usage error the settings may be filled in part, so outcome has to be read before them.
  // On success, outcome keeps its initial value.
  return line;
}
