// The flow of a report, from the files to the forms, and the one place where threads and reused
// memory carry data between its steps, which are plain and single-threaded themselves:
//
//   files       this thread opens every file first, then reads each as a stream (LogText,
//               read/) in pieces of 256 KiB, each cut after its last line break
//               (ReadLogFile, log_file_reading.h);
//   pieces      parsed in parallel: ParseLines (read/) on up to three threads;
//   runs        one thread joins the parsed pieces of a file into runs (LogReader, read/);
//   summaries   the runs summarised in parallel, up to sixteen at a time, on up to eight threads
//               (Summarise, analysis/);
//   selection   in file order (ChooseMembership, analysis/); a candidate for "last" is held back
//               until the next run shows that it was not the last; with --compare, each run goes
//               to its group of the comparison (ComparisonBuilder, analysis/), which keeps a few
//               figures of it that the summarising threads took;
//   forms       each selected run to every output form (Exporter, export/), in file order.
//
// Memory follows the longest run and the pieces in flight, never the file: a run's samples are
// kept only while it is read, summarised and handed to the forms; the runs between the reader
// and the forms hold a bounded number of samples (SampleBudget), beyond which the reader waits;
// and the memory of short runs then goes back to the parsing threads (SamplePool) instead of
// being faulted in afresh for every run, while that of long ones goes back to the system.

#include "report/pipeline/make_report.h"

#include <algorithm>
#include <atomic>
#include <memory>
#include <string>
#include <thread>
#include <utility>

#include "report/pipeline/log_file_reading.h"
#include "report/pipeline/ordered_work.h"
#include "report/pipeline/sample_memory.h"
#include "report/pipeline/usable_cores.h"
#include "report/read/input_file.h"

namespace {

// The threads that parse and that summarise, besides the calling one (which reads the files),
// the one that makes runs and the one that writes the forms: summarising a run costs about twice
// what parsing it does (callgrind), so it gets the more threads, one for every CPU that the
// process may use: on two, the one parsing thread leaves a CPU's worth of summarising to share
// out, which one summarising thread alone would leave undone while it waits. On a machine that
// others share, more than eight buy little.
struct Workers {
  int parsing;
  int summarising;
};

Workers WorkersForThisMachine() {
  const int cores = UsableCores();
  return {std::clamp(cores / 4, 1, 3), std::clamp(cores, 1, 8)};
}

// Runs are summarised a batch at a time: a hand-over between threads costs more than a short
// run. A batch is handed on at this many runs or samples, so that a long run waits for no others.
constexpr size_t kBatchRuns = 16;
constexpr size_t kBatchSamples = size_t{1} << 14;
// The samples that runs may hold between the reader and the forms (32 MiB), besides a run that
// is longer: enough for the threads to summarise runs of up to a few hundred thousand samples
// side by side, while the memory follows the longest run.
constexpr size_t kHeldSamples = size_t{1} << 20;

// Runs on their way through the summarising threads. With --compare, each comes with the file
// that it is from (0 for the first) and the figures that its group would keep.
struct Batch {
  std::vector<Run> runs;
  std::vector<int> fileOrders;
  std::vector<RunSummary> summaries;
  std::vector<ComparedRun> compared;
};

// A run that has been read and summarised, on its way to the forms.
struct ReadRun {
  Run* run;
  const RunSummary* summary;
  const ComparedRun* compared;  // with --compare
  int fileOrder;
};

// The selected runs, handed on in file order. A run that is chosen only as "last" (by --runs or
// a group's runs) is known to be so only when no run follows: it is held, by swapping it with
// the caller's run, until the next run or the end.
class Selected {
 public:
  using Consumer = std::function<void(const ReadRun& run, const Membership& membership)>;

  Selected(const ReportSettings& reportSettings, Consumer runConsumer)
      : settings(reportSettings), consumer(std::move(runConsumer)) {}

  // The next run of the files. A run held as the candidate for "last" is swapped with it: the
  // caller then has the run held before, or an empty one, whose memory it may use again.
  void Offer(const ReadRun& read) {
    if (holding) {
      holding = false;  // a later run: the one held was not the last
      Hand(ReadRun{&heldRun, &heldSummary, &heldCompared, heldFileOrder}, heldIfNotLast);
    }
    const Membership ifLast = Of(*read.run, read.fileOrder, true);
    const Membership ifNotLast = Of(*read.run, read.fileOrder, false);
    if (ifLast == ifNotLast) {
      Hand(read, ifLast);
      return;
    }
    std::swap(heldRun, *read.run);
    heldSummary = *read.summary;
    if (read.compared != nullptr) {
      heldCompared = *read.compared;
    }
    heldFileOrder = read.fileOrder;
    heldIfLast = ifLast;
    heldIfNotLast = ifNotLast;
    holding = true;
  }

  void Finish() {
    if (holding) {
      holding = false;
      Hand(ReadRun{&heldRun, &heldSummary, &heldCompared, heldFileOrder}, heldIfLast);
    }
  }

  int Count() const { return count; }
  int InBoth() const { return inBoth; }
  int FirstInBoth() const { return firstInBoth; }

 private:
  Membership Of(const Run& run, int fileOrder, bool last) const {
    return ChooseMembership(settings.selection,
                            settings.compare ? &settings.compare->groups : nullptr, run.index,
                            run.label, fileOrder, last);
  }

  void Hand(const ReadRun& read, const Membership& membership) {
    if (membership.inBoth && inBoth++ == 0) {
      firstInBoth = read.run->index;
    }
    if (membership.reported) {
      ++count;
      consumer(read, membership);
    }
  }

  const ReportSettings& settings;
  Consumer consumer;
  int count = 0;
  int inBoth = 0;
  int firstInBoth = 0;
  bool holding = false;
  Run heldRun;
  RunSummary heldSummary;
  ComparedRun heldCompared;
  int heldFileOrder = 0;
  Membership heldIfLast;
  Membership heldIfNotLast;
};

// The rows of a comparison, made on up to threads threads at once: between groups of many runs
// each row ranks all of their figures.
std::vector<ComparisonRow> ComparisonRows(const ComparisonBuilder& builder, int threads) {
  std::vector<ComparisonRow> rows(ComparisonBuilder::kRowCount);
  std::atomic<size_t> next{0};
  auto work = [&] {
    for (size_t row; (row = next++) < rows.size();) {
      rows[row] = builder.Row(row);
    }
  };
  std::vector<std::thread> helpers;
  for (int i = 1; i < threads; ++i) {
    helpers.emplace_back(work);
  }
  work();
  for (std::thread& helper : helpers) {
    helper.join();
  }
  return rows;
}

// Opens every file before any is read; false, with why through say, at the first that cannot be.
bool OpenInputs(const std::vector<FileName>& files, std::vector<InputFile>& inputs,
                const MessageSink& say) {
  inputs.resize(files.size());
  for (size_t i = 0; i < files.size(); ++i) {
    if (!inputs[i].Open(files[i].path)) {
      say(files[i].shown + ": " + inputs[i].Failure());
      return false;
    }
  }
  return true;
}

void SaySkipped(const FileName& file, const SkippedLines& skipped, const MessageSink& say) {
  if (skipped.count == 1) {
    say(file.shown + ": skipped line " + std::to_string(skipped.firstLine) +
        ", which is not a log line");
  } else if (skipped.count > 1) {
    say(file.shown + ": skipped " + std::to_string(skipped.count) +
        " lines that are not log lines, the first is line " + std::to_string(skipped.firstLine));
  }
}

// The stages after the reading, fed the runs of one file after another: the summaries on their
// threads, the selection, the comparison's groups and the forms.
class Flow {
 public:
  Flow(const ReportSettings& reportSettings, const std::vector<ReportOutput>& reportOutputs)
      : settings(reportSettings),
        outputs(reportOutputs),
        builder(settings.analysis),
        selected(settings, [this](const ReadRun& read,
                                  const Membership& membership) { AddToReport(read, membership); }),
        budget(kHeldSamples),
        summarising(
            workers.summarising, 2 * static_cast<size_t>(workers.summarising),
            [this](Batch& job) { CancelOnFailure([&] { SummariseBatch(job); }); },
            [this](Batch& job) { CancelOnFailure([&] { HandOnBatch(job); }); }) {
    context.madeAt = settings.madeAt;
    context.options = settings.analysis;
    for (const FileName& file : settings.files) {
      context.files.push_back(file.shown);
    }
    if (settings.compare) {
      comparison.choices = settings.compare->choices;
      for (const ReportOutput& output : outputs) {
        output.exporter->Compare(comparison);
      }
    }
    for (const ReportOutput& output : outputs) {
      output.exporter->Begin(*output.out);
    }
  }

  // Reads the file numbered fileOrder to its end, its runs numbered on from nextIndex; false,
  // with why through say, when it cannot be read whole.
  bool Read(size_t fileOrder, InputFile& input, const MessageSink& say) {
    currentFile = static_cast<int>(fileOrder);
    const FileName& file = settings.files[fileOrder];
    ReadSettings reading;
    reading.parseWorkers = workers.parsing;
    reading.pool = &pool;
    reading.budget = &budget;
    LogFileRead read =
        ReadLogFile([&](char* data, size_t size) { return input.Read(data, size); }, file.shown,
                    nextIndex, [this](Run& run) { AddRun(run); }, reading);
    if (read.ok && !input.Failure().empty()) {
      read.ok = false;
      read.failure = input.Failure();
    }
    if (!read.ok) {
      say(file.shown + ": " + read.failure);
      return false;
    }
    SaySkipped(file, read.skipped, say);
    nextIndex = read.nextIndex;
    return true;
  }

  // Once every file is read: the rest of each form, and what the report found.
  ReportResult Finish(const MessageSink& say) {
    if (!batch.runs.empty()) {
      HandOn();
    }
    summarising.Finish();
    selected.Finish();
    if (settings.compare) {
      // A thread for each row where the CPUs allow: the rows come after every run, and the last
      // one to be made is what the report waits for.
      comparison.rows = ComparisonRows(
          builder, std::min(static_cast<int>(ComparisonBuilder::kRowCount), UsableCores()));
      result.comparison = Outcome(comparison, settings.analysis.judged);
    }
    for (const ReportOutput& output : outputs) {
      output.exporter->Finish(context, *output.out);
    }
    SayWhatWasLeftOut(say);
    result.reported = selected.Count();
    return result;
  }

 private:
  // On the summarising threads.
  void SummariseBatch(Batch& job) const {
    // Room for all at once: a summary is almost 3 KiB, which a growing vector would copy again.
    job.summaries.reserve(job.runs.size());
    job.compared.reserve(job.runs.size());
    for (size_t i = 0; i < job.runs.size(); ++i) {
      const Run& run = job.runs[i];
      job.summaries.push_back(Summarise(run, settings.analysis));
      if (settings.compare &&
          MayBeInAGroup(settings.compare->groups, run.index, run.label, job.fileOrders[i])) {
        job.compared.push_back(CompareFigures(job.summaries.back(), false));
      } else {
        job.compared.emplace_back();
      }
    }
  }

  // In file order, on a thread of their own.
  void HandOnBatch(Batch& done) {
    for (size_t i = 0; i < done.runs.size(); ++i) {
      const RunSummary& summary = done.summaries[i];
      ++context.totalRuns;
      context.growingRuns += summary.verdict == Verdict::kGrows ? 1 : 0;
      const size_t samples = done.runs[i].samples.size();
      selected.Offer({&done.runs[i], &summary, &done.compared[i], done.fileOrders[i]});
      pool.Give(std::move(done.runs[i].samples));
      budget.GiveBack(samples);
    }
  }

  void AddToReport(const ReadRun& read, const Membership& membership) {
    const Run& run = *read.run;
    const RunSummary& summary = *read.summary;
    result.anyGrows |= summary.verdict == Verdict::kGrows;
    result.anyInconclusive |= summary.verdict == Verdict::kInconclusive;
    if (membership.side) {
      const Side side = *membership.side;
      comparison.runs[side].push_back(run.index);
      // The first runs of a group keep their blocks too, in case the group stays small.
      if (builder.WantsBlocks(side)) {
        builder.Add(side, CompareFigures(summary, true));
      } else {
        builder.Add(side, *read.compared);
      }
    }
    for (const ReportOutput& output : outputs) {
      output.exporter->AddRun(run, summary);
    }
  }

  // On the reading thread, as the runs come.
  void AddRun(Run& run) {
    batchSamples += run.samples.size();
    batch.runs.push_back(std::move(run));
    batch.fileOrders.push_back(currentFile);
    if (batch.runs.size() == kBatchRuns || batchSamples >= kBatchSamples) {
      HandOn();
    }
  }

  void HandOn() {
    budget.HandOn(batchSamples);
    summarising.Add(std::move(batch));
    batch = Batch();
    batchSamples = 0;
  }

  // A failure in the summaries or the forms gives nothing back again: the reader must not wait
  // for it.
  template <typename Step>
  void CancelOnFailure(Step&& step) {
    try {
      step();
    } catch (...) {
      budget.Cancel();
      throw;
    }
  }

  void SayWhatWasLeftOut(const MessageSink& say) const {
    if (selected.InBoth() == 1) {
      say("run " + std::to_string(selected.FirstInBoth()) +
          " is chosen for both groups, and compared in neither");
    } else if (selected.InBoth() > 1) {
      say(std::to_string(selected.InBoth()) +
          " runs are chosen for both groups, the first is run " +
          std::to_string(selected.FirstInBoth()) + "; they are compared in neither");
    }
    if (selected.Count() == 0) {
      say(context.totalRuns == 0 ? "no runs in the files read"
          : settings.compare     ? "no run is in either group of the comparison"
                                 : "no run matches the selection of --runs and --label");
    } else if (settings.compare) {
      for (Side side : kSides) {
        if (comparison.runs[side].empty()) {
          say(std::string(SideName(side)) + " has no runs to compare");
        }
      }
    }
  }

  const ReportSettings& settings;
  const std::vector<ReportOutput>& outputs;
  const Workers workers = WorkersForThisMachine();
  ReportContext context;
  // With --compare: the groups, filled as the runs come, and the rows made at the end.
  Comparison comparison;
  ComparisonBuilder builder;
  Selected selected;
  ReportResult result;
  SamplePool pool;
  SampleBudget budget;
  int currentFile = 0;
  int nextIndex = 1;
  Batch batch;  // the runs read since the last hand-over
  size_t batchSamples = 0;
  // Last, so that its threads end before anything that they use goes.
  OrderedWork<Batch> summarising;
};

}  // namespace

ReportResult MakeReport(const ReportSettings& settings, const std::vector<ReportOutput>& outputs,
                        const MessageSink& say) {
  ReportResult failed;
  failed.failed = true;
  std::vector<InputFile> inputs;
  if (!OpenInputs(settings.files, inputs, say)) {
    return failed;
  }
  Flow flow(settings, outputs);
  for (size_t i = 0; i < inputs.size(); ++i) {
    if (!flow.Read(i, inputs[i], say)) {
      return failed;
    }
    inputs[i] = InputFile();  // closed once read
  }
  return flow.Finish(say);
}
