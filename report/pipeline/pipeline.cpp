// The flow of a report, from the files to the forms, and the one place where threads and reused
// memory carry data between its steps, which are plain and single-threaded themselves:
//
//   files       this thread opens every file first, then reads each as a stream (LogText,
//               read/) in pieces of 256 KiB, each cut after its last line break (PieceCutter);
//   pieces      parsed in parallel: ParseLines (read/) on up to three threads;
//   runs        one thread joins the parsed pieces of a file into runs (LogReader, read/);
//   summaries   the runs summarised in parallel, up to sixteen at a time, on up to eight threads
//               (Summarise, analysis/);
//   selection   in file order (ChooseRun, analysis/); a candidate for "last" is held back until
//               the next run shows that it was not the last; with --compare, each run goes to
//               its group of the comparison (ComparisonBuilder, analysis/), which keeps a few
//               figures of it that the summarising threads took;
//   forms       each selected run to every output form (Exporter, export/), in file order.
//
// Memory follows the longest run and the pieces in flight, never the file: a run's samples are
// kept only while it is read, summarised and handed to the forms; the runs between the reader
// and the forms hold a bounded number of samples (SampleBudget), beyond which the reader waits;
// and the memory of short runs then goes back to the parsing threads (SamplePool) instead of
// being faulted in afresh for every run, while that of long ones goes back to the system.

#include "report/pipeline/pipeline.h"

#include <algorithm>
#include <atomic>
#include <cstring>
#include <functional>
#include <memory>
#include <stdexcept>
#include <string>
#include <thread>
#include <utility>

#include "report/pipeline/ordered_work.h"
#include "report/read/input_file.h"
#include "report/text_encoding.h"
#include "report/units.h"

namespace {

constexpr const char kProgram[] = "perfwatch-report: ";

// The threads that parse and that summarise, besides the calling one (which reads the files),
// the one that makes runs and the one that writes the forms: summarising a run costs about three
// times what parsing it does (callgrind), so it gets the more threads. On a machine that others
// share, more buy little.
struct Workers {
  int parsing;
  int summarising;
};

Workers WorkersForThisMachine() {
  int cores = static_cast<int>(std::thread::hardware_concurrency());
  return {std::clamp(cores / 4, 1, 3), std::clamp(cores / 2, 1, 8)};
}

// Memory for this many segments goes with a piece: about as many runs as a piece holds.
constexpr size_t kSpareSegments = 16;
// Runs are summarised a batch at a time: a hand-over between threads costs more than a short
// run. A batch is handed on at this many runs or samples, so that a long run waits for no others.
constexpr size_t kBatchRuns = 16;
constexpr size_t kBatchSamples = size_t{1} << 14;
// The samples that runs may hold between the reader and the forms (32 MiB), besides a run that
// is longer: enough for the threads to summarise runs of up to a few hundred thousand samples
// side by side, while the memory follows the longest run.
constexpr size_t kHeldSamples = size_t{1} << 20;

// A piece of a file, cut after a line break, on its way through the parsing threads. Pieces
// are used again and again, so that their memory stays mapped and warm.
struct Piece {
  std::vector<char> bytes;
  size_t size = 0;
  bool endsFile = false;
  ParsedLines parsed;
};

// Cuts a file into pieces that end after a line feed. Of a line too long to be a log line only
// its head goes into a piece, closed by a line feed of its own, so that it is read, and skipped,
// as the one line that it is; the rest of it is passed over.
class PieceCutter {
 public:
  PieceCutter(LogText& logText, const ReadSettings& readSettings)
      : text(logText), settings(readSettings) {
    // A piece must hold the head of a long line and end after a line feed, and a read a
    // character.
    if (settings.readBytes < 4 || settings.longestLine >= settings.pieceBytes) {
      throw std::invalid_argument("pieces of " + std::to_string(settings.pieceBytes) +
                                  " bytes cannot hold a line of " +
                                  std::to_string(settings.longestLine));
    }
  }

  // Fills piece with the next lines of the file; false when nothing is left, or when the file
  // cannot be read on (Failure).
  bool Next(Piece& piece) {
    if (ended) {
      return false;
    }
    piece.bytes.resize(std::max(piece.bytes.size(), settings.pieceBytes + settings.readBytes));
    std::copy(rest.begin(), rest.end(), piece.bytes.begin());
    piece.size = rest.size();
    rest.clear();
    bool more = !skipping || PassOverLongLine(piece);
    while (more && piece.size < settings.pieceBytes) {
      size_t got = text.Read(piece.bytes.data() + piece.size, settings.readBytes);
      piece.size += got;
      more = got > 0;
    }
    if (!failure.empty()) {
      ended = true;
      return false;
    }
    piece.endsFile = !more;
    ended = !more;
    if (more) {
      // The piece ends after its last line break; the rest starts the next one.
      const char* lastBreak = LastLineBreak(piece.bytes.data(), piece.size);
      size_t whole =
          lastBreak == nullptr ? 0 : static_cast<size_t>(lastBreak - piece.bytes.data()) + 1;
      if (piece.size - whole > settings.longestLine) {
        // Reads always stop short of the end of the bytes, so the line feed fits.
        skipped = static_cast<int64_t>(piece.size - whole - settings.longestLine - 1);
        skipping = true;
        piece.size = whole + settings.longestLine + 1;
        piece.bytes[piece.size++] = '\n';
      } else {
        rest.assign(piece.bytes.begin() + static_cast<std::ptrdiff_t>(whole),
                    piece.bytes.begin() + static_cast<std::ptrdiff_t>(piece.size));
        piece.size = whole;
      }
    }
    return true;
  }

  // Why the file could not be read on; empty while it could.
  const std::string& Failure() const { return failure; }

 private:
  // Reads on to the line feed that ends a line too long to be a log line; what follows goes into
  // piece. false at the end of the file.
  bool PassOverLongLine(Piece& piece) {
    skipping = false;
    char* bytes = piece.bytes.data();
    for (;;) {
      size_t got = text.Read(bytes, settings.readBytes);
      if (got == 0) {
        return false;
      }
      if (const auto* lineFeed = static_cast<const char*>(std::memchr(bytes, '\n', got))) {
        auto after = static_cast<size_t>(lineFeed + 1 - bytes);
        std::memmove(bytes, bytes + after, got - after);
        piece.size = got - after;
        return true;
      }
      skipped += static_cast<int64_t>(got);
      if (skipped > settings.longestSkippedLine) {
        failure = "stopped at a line longer than " +
                  FormatBytes(static_cast<double>(settings.longestSkippedLine)) +
                  ", which no log holds";
        return false;
      }
    }
  }

  LogText& text;
  const ReadSettings& settings;
  std::vector<char> rest;  // the start of the line that the last piece did not end
  bool ended = false;
  bool skipping = false;  // the last piece ended in the head of a line too long
  int64_t skipped = 0;    // bytes of that line passed over
  std::string failure;
};

// Runs on their way through the summarising threads. With --compare, each comes with the file
// that it is from (0 for the first) and the figures that its group would keep.
struct Batch {
  std::vector<Run> runs;
  std::vector<int> fileOrders;
  std::vector<RunSummary> summaries;
  std::vector<ComparedRun> compared;
};

// Where a run goes: into the report or not, and with --compare into which group.
struct Membership {
  bool reported = false;
  std::optional<Side> side;
  bool inBoth = false;  // both groups choose it: it is compared in neither

  bool operator==(const Membership& other) const {
    return reported == other.reported && side == other.side && inBoth == other.inBoth;
  }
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
    const auto Chooses = [&](const RunSelection& selection) {
      const RunChoice choice = ChooseRun(selection, run.index, run.label);
      return choice == RunChoice::kSelected || (choice == RunChoice::kIfLast && last);
    };
    Membership membership;
    membership.reported = Chooses(settings.selection);
    if (!settings.compare) {
      return membership;
    }
    const CompareSettings& compare = *settings.compare;
    const bool baseline = compare.byFile ? fileOrder == 0 : Chooses(compare.baseline);
    const bool candidate = compare.byFile ? fileOrder == 1 : Chooses(compare.candidate);
    membership.inBoth = membership.reported && baseline && candidate;
    membership.reported = membership.reported && baseline != candidate;
    if (membership.reported) {
      membership.side = baseline ? Side::kBaseline : Side::kCandidate;
    }
    return membership;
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

// Whether a run may belong to a group of the comparison, as far as can be told before it is
// known whether it is the last: only those runs need the comparison's figures.
bool MayBeCompared(const CompareSettings& compare, const Run& run, int fileOrder) {
  if (compare.byFile) {
    return fileOrder <= 1;
  }
  return ChooseRun(compare.baseline, run.index, run.label) != RunChoice::kNot ||
         ChooseRun(compare.candidate, run.index, run.label) != RunChoice::kNot;
}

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

}  // namespace

void SamplePool::Give(std::vector<Sample>&& samples) {
  std::lock_guard<std::mutex> lock(mutex);
  if (kept.size() < kKept && samples.capacity() > 0 &&
      keptSamples + samples.capacity() <= kKeptSamples) {
    keptSamples += samples.capacity();
    kept.push_back(std::move(samples));
  }
}

void SamplePool::Take(std::vector<std::vector<Sample>>& into, size_t count) {
  std::lock_guard<std::mutex> lock(mutex);
  for (; count > 0 && !kept.empty(); --count) {
    keptSamples -= kept.back().capacity();
    into.push_back(std::move(kept.back()));
    kept.pop_back();
  }
}

void SampleBudget::WaitForRoom(size_t reading) {
  std::unique_lock<std::mutex> lock(mutex);
  room.wait(lock, [&] { return cancelled || handedOn == 0 || handedOn + reading <= budget; });
}

void SampleBudget::HandOn(size_t samples) {
  std::lock_guard<std::mutex> lock(mutex);
  handedOn += samples;
}

void SampleBudget::GiveBack(size_t samples) {
  {
    std::lock_guard<std::mutex> lock(mutex);
    handedOn -= samples;
  }
  room.notify_all();
}

void SampleBudget::Cancel() {
  {
    std::lock_guard<std::mutex> lock(mutex);
    cancelled = true;
  }
  room.notify_all();
}

LogFileRead ReadLogFile(const ReadBytes& read, const std::string& name, int firstIndex,
                        const RunSink& sink, const ReadSettings& settings) {
  LogFileRead result;
  LogReader reader(name, firstIndex, sink, settings.longestLine);
  LogText text(read);
  PieceCutter cutter(text, settings);
  auto lend = [&](Piece& piece) {
    if (settings.pool != nullptr && piece.parsed.spare.size() < kSpareSegments) {
      settings.pool->Take(piece.parsed.spare, kSpareSegments - piece.parsed.spare.size());
    }
  };
  auto parse = [&](Piece& piece) {
    ParseLines(piece.bytes.data(), piece.size, piece.endsFile, &piece.parsed, settings.longestLine);
  };
  auto join = [&](Piece& piece) {
    reader.Add(piece.parsed);
    if (settings.budget != nullptr) {
      settings.budget->WaitForRoom(reader.HeldSamples());
    }
  };
  if (settings.parseWorkers <= 0) {
    for (Piece piece; cutter.Next(piece);) {
      lend(piece);
      parse(piece);
      join(piece);
    }
  } else {
    // Pieces that are done with, for the next ones.
    std::mutex spareLock;
    std::vector<Piece> spare;
    auto takeSpare = [&] {
      std::lock_guard<std::mutex> lock(spareLock);
      Piece piece = spare.empty() ? Piece() : std::move(spare.back());
      if (!spare.empty()) {
        spare.pop_back();
      }
      return piece;
    };
    OrderedWork<Piece> parsing(settings.parseWorkers,
                               2 * static_cast<size_t>(settings.parseWorkers) + 2, parse,
                               [&](Piece& piece) {
                                 join(piece);
                                 std::lock_guard<std::mutex> lock(spareLock);
                                 spare.push_back(std::move(piece));
                               });
    for (Piece piece = takeSpare(); cutter.Next(piece); piece = takeSpare()) {
      lend(piece);
      parsing.Add(std::move(piece));
    }
    parsing.Finish();
  }
  if (cutter.Failure().empty()) {
    reader.Finish();
    result.ok = true;
    result.skipped = reader.Skipped();
  } else {
    result.failure = cutter.Failure();
  }
  result.nextIndex = reader.NextIndex();
  return result;
}

int MakeReport(const ReportSettings& settings, const std::vector<ReportOutput>& outputs,
               std::ostream& err) {
  ReportContext context;
  context.madeAt = settings.madeAt;
  context.options = settings.analysis;
  std::vector<InputFile> inputs(settings.files.size());
  for (size_t i = 0; i < settings.files.size(); ++i) {
    context.files.push_back(ToUtf8Text(settings.files[i]));
    if (!inputs[i].Open(settings.files[i])) {
      err << kProgram << context.files.back() << ": " << inputs[i].Failure() << "\n";
      return kExitError;
    }
  }

  // With --compare: the groups, filled as the runs come, and the rows made at the end.
  Comparison comparison;
  ComparisonBuilder builder(settings.analysis);
  if (settings.compare) {
    comparison.choices[Side::kBaseline] = settings.compare->baselineChoice;
    comparison.choices[Side::kCandidate] = settings.compare->candidateChoice;
    for (const ReportOutput& output : outputs) {
      output.exporter->Compare(comparison);
    }
  }
  for (const ReportOutput& output : outputs) {
    output.exporter->Begin(*output.out);
  }
  bool anyGrows = false;
  bool anyInconclusive = false;
  Selected selected(settings, [&](const ReadRun& read, const Membership& membership) {
    const Run& run = *read.run;
    const RunSummary& summary = *read.summary;
    anyGrows |= summary.verdict == Verdict::kGrows;
    anyInconclusive |= summary.verdict == Verdict::kInconclusive;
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
  });
  const Workers workers = WorkersForThisMachine();
  SamplePool pool;
  SampleBudget budget(kHeldSamples);
  // A failure in the summaries or the forms gives nothing back again: the reader must not wait
  // for it.
  auto cancelOnFailure = [&](auto&& step) {
    try {
      step();
    } catch (...) {
      budget.Cancel();
      throw;
    }
  };
  OrderedWork<Batch> summarising(
      workers.summarising, 2 * static_cast<size_t>(workers.summarising),
      [&](Batch& batch) {
        cancelOnFailure([&] {
          for (size_t i = 0; i < batch.runs.size(); ++i) {
            const Run& run = batch.runs[i];
            batch.summaries.push_back(Summarise(run, settings.analysis));
            if (settings.compare && MayBeCompared(*settings.compare, run, batch.fileOrders[i])) {
              batch.compared.push_back(CompareFigures(batch.summaries.back(), false));
            } else {
              batch.compared.emplace_back();
            }
          }
        });
      },
      [&](Batch& batch) {
        cancelOnFailure([&] {
          for (size_t i = 0; i < batch.runs.size(); ++i) {
            const RunSummary& summary = batch.summaries[i];
            ++context.totalRuns;
            context.growingRuns += summary.verdict == Verdict::kGrows ? 1 : 0;
            const size_t samples = batch.runs[i].samples.size();
            selected.Offer({&batch.runs[i], &summary, &batch.compared[i], batch.fileOrders[i]});
            pool.Give(std::move(batch.runs[i].samples));
            budget.GiveBack(samples);
          }
        });
      });
  Batch batch;
  size_t batchSamples = 0;
  int fileOrder = 0;
  auto handOn = [&] {
    budget.HandOn(batchSamples);
    summarising.Add(std::move(batch));
    batch = Batch();
    batchSamples = 0;
  };
  auto addRun = [&](Run& run) {
    batchSamples += run.samples.size();
    batch.runs.push_back(std::move(run));
    batch.fileOrders.push_back(fileOrder);
    if (batch.runs.size() == kBatchRuns || batchSamples >= kBatchSamples) {
      handOn();
    }
  };
  int nextIndex = 1;
  for (size_t i = 0; i < settings.files.size(); ++i) {
    fileOrder = static_cast<int>(i);
    InputFile& input = inputs[i];
    ReadSettings reading;
    reading.parseWorkers = workers.parsing;
    reading.pool = &pool;
    reading.budget = &budget;
    LogFileRead read = ReadLogFile([&](char* data, size_t size) { return input.Read(data, size); },
                                   context.files[i], nextIndex, addRun, reading);
    if (read.ok && !input.Failure().empty()) {
      read.ok = false;
      read.failure = input.Failure();
    }
    input = InputFile();
    if (!read.ok) {
      err << kProgram << context.files[i] << ": " << read.failure << "\n";
      return kExitError;
    }
    if (read.skipped.count == 1) {
      err << kProgram << context.files[i] << ": skipped line " << read.skipped.firstLine
          << ", which is not a log line\n";
    } else if (read.skipped.count > 1) {
      err << kProgram << context.files[i] << ": skipped " << read.skipped.count
          << " lines that are not log lines, the first is line " << read.skipped.firstLine << "\n";
    }
    nextIndex = read.nextIndex;
  }
  if (!batch.runs.empty()) {
    handOn();
  }
  summarising.Finish();
  selected.Finish();
  if (settings.compare) {
    comparison.rows = ComparisonRows(builder, workers.summarising);
  }
  for (const ReportOutput& output : outputs) {
    output.exporter->Finish(context, *output.out);
  }

  if (selected.InBoth() == 1) {
    err << kProgram << "run " << selected.FirstInBoth()
        << " is chosen for both groups, and compared in neither\n";
  } else if (selected.InBoth() > 1) {
    err << kProgram << selected.InBoth() << " runs are chosen for both groups, the first is run "
        << selected.FirstInBoth() << "; they are compared in neither\n";
  }
  if (selected.Count() == 0) {
    err << kProgram
        << (context.totalRuns == 0 ? "no runs in the files read"
            : settings.compare     ? "no run is in either group of the comparison"
                                   : "no run matches the selection of --runs and --label")
        << "\n";
  } else if (settings.compare) {
    for (Side side : kSides) {
      if (comparison.runs[side].empty()) {
        err << kProgram << SideName(side) << " has no runs to compare\n";
      }
    }
  }
  if (!settings.check) {
    return kExitOk;
  }
  if (settings.compare) {
    switch (Outcome(comparison, settings.analysis.judged)) {
      case ComparisonOutcome::kWorse:
        return kExitGrows;
      case ComparisonOutcome::kTooFew:
        return kExitInconclusive;
      case ComparisonOutcome::kNotWorse:
        return kExitOk;
    }
  }
  if (anyGrows) {
    return kExitGrows;
  }
  return anyInconclusive || selected.Count() == 0 ? kExitInconclusive : kExitOk;
}
