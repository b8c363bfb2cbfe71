#include "report/pipeline/follow_report.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "report/analysis/early_answer.h"
#include "report/read/followed_file.h"
#include "report/read/log_reader.h"
#include "report/read/log_text.h"
#include "report/units.h"

namespace {

// What one read of a file takes, and how much of a file one round reads before the view is drawn
// again: a finished file of any size is replayed in rounds.
constexpr size_t kReadBytes = size_t{64} << 10;
constexpr size_t kRoundBytes = size_t{4} << 20;
// --record: a run whose first samples all have empty fields finds no process.
constexpr size_t kEmptySamples = 3;
// A line longer still ends the following with a failure, as it ends the reading of a finished
// file: no log holds one, and an endless input (/dev/zero) would be read for ever.
constexpr int64_t kLongestSkippedLine = int64_t{1} << 30;

bool NoValues(const Run& run) {
  return std::none_of(run.samples.begin(), run.samples.end(), [](const Sample& sample) {
    return std::any_of(sample.values.begin(), sample.values.end(),
                       [](const MetricValue& value) { return value.has_value(); });
  });
}

class Follower {
 public:
  Follower(const FollowSettings& followSettings, const std::vector<ReportOutput>& reportOutputs,
           LiveView& liveView, const FollowHooks& followHooks, const MessageSink& sink)
      : settings(followSettings),
        outputs(reportOutputs),
        view(liveView),
        hooks(followHooks),
        say(sink),
        raw(kReadBytes),
        text(kReadBytes) {
    for (size_t i = 0; i < settings.files.size(); ++i) {
      auto followed = std::make_unique<Followed>();
      followed->file = std::make_unique<FollowedFile>(
          settings.files[i].path, i < settings.from.size() ? settings.from[i] : 0);
      files.push_back(std::move(followed));
      Begin(i);
    }
    context.madeAt = settings.madeAt;
    context.options = settings.analysis;
    for (const FileName& file : settings.files) {
      context.files.push_back(file.shown);
    }
    for (const ReportOutput& output : outputs) {
      output.exporter->Begin(*output.out);
    }
  }

  FollowResult Follow() {
    while (!done) {
      bool more = false;
      for (size_t i = 0; i < files.size() && !done; ++i) {
        // A file waits until those before it have been read to their ends, for the numbers.
        if (i > 0 && !files[i - 1]->caughtUp) {
          break;
        }
        Followed& followed = *files[i];
        // Asked before the read, so that what a recorder wrote before it ended has been read
        // once it is seen to have ended; and after it too where it said no (or the file was not
        // open yet), so that a recorder that began meanwhile is not missed.
        bool recorded = followed.file->Opened() && hooks.recording(i, *followed.file);
        more |= Read(i);
        if (!recorded) {
          recorded = hooks.recording(i, *followed.file);
        }
        result.failed = result.failed || (settings.record && !recorded && hooks.recorderFailed &&
                                          hooks.recorderFailed());
        if (result.failed) {
          return result;
        }
        Look(i, recorded);
      }
      if (!done) {
        done = Finished();
      }
      Show();
      if (done) {
        break;
      }
      if (hooks.stopRequested()) {
        break;
      }
      if (std::all_of(files.begin(), files.end(), [](const std::unique_ptr<Followed>& followed) {
            return followed->file->Ended();
          })) {
        break;
      }
      if (!more) {
        hooks.pause();
      }
    }
    return End();
  }

 private:
  // A file followed: its reading, and the run being read of it.
  struct Followed {
    std::unique_ptr<FollowedFile> file;
    std::unique_ptr<LogText> text;
    std::unique_ptr<LogReader> reader;
    const char* pending = nullptr;  // bytes read and not yet decoded
    size_t pendingSize = 0;
    int64_t lineBytes = 0;  // of the line not yet ended
    bool caughtUp = false;  // read to its end at least once
    bool saidMissing = false;
    bool recorded = false;  // at the last look
    int64_t skipped = 0;    // lines that were not log lines, of readers before this one
    int64_t firstSkipped = 0;
    // The run being read: its number (0: none yet), how the selection stands to it, its
    // judge, and whether its answer was told: early (certain), or whole, and at how many
    // samples.
    int run = 0;
    RunChoice choice = RunChoice::kNot;
    std::optional<EarlyJudge> judge;
    bool early = false;
    size_t toldSamples = 0;
  };

  // A new start of file order (also after it was truncated or replaced).
  void Begin(size_t order) {
    Followed& followed = *files[order];
    followed.text = std::make_unique<LogText>(
        [&followed](char* data, size_t size) {
          const size_t given = std::min(size, followed.pendingSize);
          if (given == 0) {
            return given;
          }
          std::memcpy(data, followed.pending, given);
          followed.pending += given;
          followed.pendingSize -= given;
          return given;
        },
        true);
    followed.reader = std::make_unique<LogReader>(settings.files[order].shown, nextIndex,
                                                  [this, order](Run& run) { Ended(order, run); });
    followed.lineBytes = 0;
  }

  // Hands the bytes to the text and the text to the reader.
  void Decode(size_t order, const char* data, size_t size) {
    Followed& followed = *files[order];
    followed.pending = data;
    followed.pendingSize = size;
    for (size_t got; (got = followed.text->Read(text.data(), text.size())) > 0;) {
      const void* lastBreak = nullptr;
      for (size_t i = got; i > 0; --i) {
        if (text[i - 1] == '\n') {
          lastBreak = &text[i - 1];
          break;
        }
      }
      followed.lineBytes = lastBreak == nullptr
                               ? followed.lineBytes + static_cast<int64_t>(got)
                               : text.data() + got - static_cast<const char*>(lastBreak) - 1;
      if (followed.lineBytes > kLongestSkippedLine) {
        say(settings.files[order].shown + ": stopped at a line longer than " +
            FormatBytes(static_cast<double>(kLongestSkippedLine)) + ", which no log holds");
        result.failed = true;
        return;
      }
      followed.reader->NumberFrom(nextIndex);
      followed.reader->Feed(text.data(), got);
      nextIndex = followed.reader->NextIndex();
    }
  }

  // Reads what file order has added, up to a round's bytes; whether there may be more.
  bool Read(size_t order) {
    Followed& followed = *files[order];
    for (size_t round = 0; round < kRoundBytes;) {
      const size_t got = followed.file->ReadNew(raw.data(), raw.size());
      if (followed.file->Restarted()) {
        // Truncated or replaced: what was read of it has ended, and its new content begins anew.
        EndReader(order);
        say(settings.files[order].shown +
            ": it became shorter, or another file took its name; read again from its start");
        Begin(order);
      }
      if (got == 0) {
        if (!followed.file->Failure().empty()) {
          say(settings.files[order].shown + ": " + followed.file->Failure());
          result.failed = true;
        } else if (followed.file->Missing() && !followed.saidMissing && !settings.record) {
          say(settings.files[order].shown + ": not there yet; waiting for it");
        }
        followed.saidMissing = followed.saidMissing || followed.file->Missing();
        followed.caughtUp = true;
        return false;
      }
      round += got;
      Decode(order, raw.data(), got);
      if (result.failed) {
        return false;
      }
    }
    return true;
  }

  // The run being read of file order, after a read: judged as far as its times are settled,
  // and told once its answer is certain.
  void Look(size_t order, bool recorded) {
    Followed& followed = *files[order];
    followed.recorded = recorded;
    const Run* run = followed.reader->Reading();
    if (run == nullptr) {
      return;
    }
    if (run->index != followed.run) {
      followed.run = run->index;
      followed.choice = ChooseRun(settings.selection, run->index, run->label);
      followed.judge.emplace(settings.analysis, settings.plannedSpanS);
      followed.early = false;
      followed.toldSamples = 0;
    }
    if (followed.choice == RunChoice::kNot) {
      return;
    }
    anyChosen = true;
    if (followed.judge->Update(*run, followed.reader->Settled()) && recorded) {
      followed.early = true;
      view.Answered(followed.judge->Summary(*run), LiveView::Told::kEarly);
      Answer();
    } else if (!recorded && followed.caughtUp && followed.toldSamples == 0 && !followed.early) {
      // Nothing records it: it is whole as far as can be known.
      followed.toldSamples = run->samples.size();
      view.Answered(followed.judge->Summary(*run), followed.judge->State() == EarlyState::kDeciding
                                                       ? LiveView::Told::kAtEnd
                                                       : LiveView::Told::kEarly);
    }
    if (settings.record && recorded && !result.noProcess && run->samples.size() >= kEmptySamples &&
        NoValues(*run)) {
      NoProcess();
      hooks.answered();
      done = true;
    }
  }

  // The answer of a run being recorded has become certain.
  void Answer() {
    if (settings.record) {
      hooks.answered();
    }
    done = done || settings.endAtAnswer || settings.record;
  }

  void NoProcess() {
    say("no process named " + settings.processName + " is running");
    result.noProcess = true;
  }

  // Whether the following has its answer without a recorder's: --record once its recorder has
  // ended; --follow --check once every file has been read with nothing recording it, and some
  // run was chosen.
  bool Finished() const {
    if (settings.record) {
      return files[0]->caughtUp && !files[0]->recorded;
    }
    // A file that is not there yet is waited for.
    const bool allRead = std::all_of(files.begin(), files.end(), [](const auto& followed) {
      return followed->caughtUp && !followed->recorded && !followed->file->Missing();
    });
    return settings.endAtAnswer && allRead && anyChosen;
  }

  // A run of file order has ended: it goes to the forms.
  void Ended(size_t order, Run& run) {
    Followed& followed = *files[order];
    const bool open = followed.run == run.index && followed.judge;
    if (settings.record && recordedRun) {
      return;  // --record follows the recorder's run only
    }
    const RunChoice choice =
        open ? followed.choice : ChooseRun(settings.selection, run.index, run.label);
    EarlyJudge judge =
        open ? *followed.judge : EarlyJudge(settings.analysis, settings.plannedSpanS);
    const bool early = open && followed.early;
    const size_t toldSamples = open ? followed.toldSamples : 0;
    // Cut by the end of the following while a recorder still wrote it, before it was certain.
    const bool cut = ending && open && followed.recorded && !early;
    if (open) {
      followed.run = 0;
      followed.judge.reset();
    }
    judge.Update(run, run.samples.size());
    const RunSummary summary = judge.Summary(run);
    ++context.totalRuns;
    context.growingRuns += summary.verdict == Verdict::kGrows ? 1 : 0;
    if (choice == RunChoice::kNot) {
      return;
    }
    anyChosen = true;
    if (!early && toldSamples != run.samples.size() && !result.noProcess) {
      view.Answered(summary, cut                                      ? LiveView::Told::kStopped
                             : judge.State() == EarlyState::kDeciding ? LiveView::Told::kAtEnd
                                                                      : LiveView::Told::kEarly);
    }
    view.Finished(run, summary);
    result.undecided |= cut;
    if (settings.record) {
      if (!result.noProcess && NoValues(run)) {
        NoProcess();
      }
      recordedRun = true;
      done = true;
    }
    if (choice == RunChoice::kIfLast) {
      held.emplace(std::move(run), summary);
      return;
    }
    AddToReport(run, summary);
  }

  void AddToReport(const Run& run, const RunSummary& summary) {
    ++result.report.reported;
    result.report.anyGrows |= summary.verdict == Verdict::kGrows;
    result.report.anyInconclusive |= summary.verdict == Verdict::kInconclusive;
    for (const ReportOutput& output : outputs) {
      output.exporter->AddRun(run, summary);
    }
  }

  // Ends the reading of file order: its last line, its last run, and the lines skipped.
  void EndReader(size_t order) {
    Followed& followed = *files[order];
    followed.text->End();
    Decode(order, nullptr, 0);
    followed.reader->NumberFrom(nextIndex);
    followed.reader->Finish();
    nextIndex = followed.reader->NextIndex();
    const SkippedLines& skipped = followed.reader->Skipped();
    if (skipped.count > 0 && followed.skipped == 0) {
      followed.firstSkipped = skipped.firstLine;
    }
    followed.skipped += skipped.count;
  }

  void SaySkipped(size_t order) const {
    const Followed& followed = *files[order];
    const std::string& name = settings.files[order].shown;
    if (followed.skipped == 0) {
      return;
    }
    const bool fromStart = order >= settings.from.size() || settings.from[order] == 0;
    if (!fromStart) {
      // Lines are counted from where the reading began, which tells nobody where they are.
      say(name + ": skipped " + std::to_string(followed.skipped) +
          (followed.skipped == 1 ? " line that is not a log line"
                                 : " lines that are not log lines"));
    } else if (followed.skipped == 1) {
      say(name + ": skipped line " + std::to_string(followed.firstSkipped) +
          ", which is not a log line");
    } else {
      say(name + ": skipped " + std::to_string(followed.skipped) +
          " lines that are not log lines, the first is line " +
          std::to_string(followed.firstSkipped));
    }
  }

  // The runs being read, on a terminal, with --record's progress.
  void Show() {
    const double nowS = hooks.nowS();
    if (!view.Due(nowS)) {
      return;
    }
    std::vector<std::pair<const Run*, RunSummary>> open;
    std::string status;
    for (const std::unique_ptr<Followed>& followed : files) {
      const Run* run = followed->reader->Reading();
      if (run == nullptr || run->index != followed->run || followed->choice == RunChoice::kNot) {
        continue;
      }
      RunSummary soFar = followed->judge->Summary(*run);
      soFar.deciding = followed->recorded && !followed->early;
      open.emplace_back(run, std::move(soFar));
      if (followed->recorded && status.empty() && settings.plannedSamples > 0) {
        status = ProgressLine(*run, followed->early ? Progress::kAnswered : Progress::kDeciding);
      }
    }
    std::sort(open.begin(), open.end(),
              [](const auto& a, const auto& b) { return a.first->index < b.first->index; });
    view.Open(open);
    if (!status.empty()) {
      view.Status(status);
    }
    view.Draw(nowS);
  }

  enum class Progress { kDeciding, kAnswered, kStopped };

  // "96 of 480 samples, 1m36s left"; once answered or stopped, how much earlier than planned.
  std::string ProgressLine(const Run& run, Progress progress) const {
    const int samples = static_cast<int>(run.samples.size());
    const double leftS = std::max(0, settings.plannedSamples - samples) * settings.intervalS;
    std::string line =
        std::to_string(samples) + " of " + std::to_string(settings.plannedSamples) + " samples";
    if (!std::isfinite(leftS) || leftS <= 0) {
      return line;
    }
    switch (progress) {
      case Progress::kDeciding:
        return line + ", " + FormatSpan(leftS) + " left";
      case Progress::kAnswered:
        return line + ", answered " + FormatSpan(leftS) + " before the planned end";
      case Progress::kStopped:
        return line + ", stopped " + FormatSpan(leftS) + " before the planned end";
    }
    return line;
  }

  // Reads what the files hold by now, ends every run, and finishes the forms.
  FollowResult End() {
    for (size_t i = 0; i < files.size() && !result.failed; ++i) {
      while (Read(i)) {
      }
    }
    if (result.failed) {
      return result;
    }
    ending = true;
    std::optional<std::string> status;
    if (settings.record && settings.plannedSamples > 0) {
      if (const Run* run = files[0]->reader->Reading(); run != nullptr) {
        status = ProgressLine(*run, files[0]->early ? Progress::kAnswered : Progress::kStopped);
      }
    }
    for (size_t i = 0; i < files.size(); ++i) {
      EndReader(i);
      if (result.failed) {
        return result;
      }
    }
    // "last": the run that started last of all.
    if (held && held->first.index == nextIndex - 1) {
      AddToReport(held->first, held->second);
    }
    held.reset();
    view.Open({});
    if (status) {
      view.Status(*status);
    }
    view.Draw(hooks.nowS(), true);
    if (result.noProcess) {
      return result;  // a report that fails writes nothing
    }
    for (const ReportOutput& output : outputs) {
      output.exporter->Finish(context, *output.out);
    }
    for (size_t i = 0; i < files.size(); ++i) {
      SaySkipped(i);
    }
    if (result.report.reported == 0 && !settings.record) {
      say(context.totalRuns == 0 ? "no runs in the files read"
                                 : "no run matches the selection of --runs and --label");
    }
    return result;
  }

  const FollowSettings& settings;
  const std::vector<ReportOutput>& outputs;
  LiveView& view;
  const FollowHooks& hooks;
  const MessageSink& say;
  std::vector<char> raw;   // bytes as read
  std::vector<char> text;  // and as text
  std::vector<std::unique_ptr<Followed>> files;
  int nextIndex = 1;  // the number of the next run to start, in any file
  // A run chosen only if it is the last ("--runs last"), until a later one starts.
  std::optional<std::pair<Run, RunSummary>> held;
  ReportContext context;
  FollowResult result;
  bool anyChosen = false;
  bool recordedRun = false;  // --record: its run has ended
  bool done = false;
  bool ending = false;
};

}  // namespace

FollowResult FollowReport(const FollowSettings& settings, const std::vector<ReportOutput>& outputs,
                          LiveView& view, const FollowHooks& hooks, const MessageSink& say) {
  Follower follower(settings, outputs, view, hooks, say);
  return follower.Follow();
}
