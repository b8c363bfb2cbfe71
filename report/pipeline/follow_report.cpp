#include "report/pipeline/follow_report.h"

#include <algorithm>
#include <cmath>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "report/analysis/early_answer.h"
#include "report/read/followed_file.h"
#include "report/read/log_reader.h"
#include "report/units.h"

namespace {

// What one read of a file takes, and how much of a file one round reads before the view is drawn
// again: a finished file of any size is replayed in rounds.
constexpr size_t kReadBytes = size_t{64} << 10;
constexpr size_t kRoundBytes = size_t{4} << 20;
// --record: a run whose first samples all have empty fields finds no process.
constexpr size_t kEmptySamples = 3;

class Follower {
 public:
  Follower(const FollowSettings& followSettings, const std::vector<ReportOutput>& reportOutputs,
           LiveView& liveView, const FollowHooks& followHooks, const MessageSink& sink)
      : settings(followSettings),
        outputs(reportOutputs),
        view(liveView),
        hooks(followHooks),
        say(sink),
        buffer(kReadBytes) {
    for (size_t i = 0; i < settings.files.size(); ++i) {
      files.push_back(std::make_unique<FollowedFile>(
          settings.files[i].path, i < settings.from.size() ? settings.from[i] : 0));
      readers.push_back(MakeReader(i));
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
      bool anyOpen = false;
      for (size_t i = 0; i < files.size() && !done; ++i) {
        more |= ReadRound(i);
        anyOpen |= !files[i]->Ended();
        if (result.failed) {
          return result;
        }
      }
      Show();
      if (done || hooks.stopRequested() || !anyOpen) {
        break;
      }
      if (!more) {
        hooks.pause();
      }
    }
    for (size_t i = 0; i < readers.size(); ++i) {
      CatchUp(i);
      readers[i]->Finish();
    }
    view.Current(nullptr, nullptr);
    view.Draw(hooks.nowS(), true);
    for (const ReportOutput& output : outputs) {
      output.exporter->Finish(context, *output.out);
    }
    result.report.reported = context.totalRuns;
    return result;
  }

 private:
  std::unique_ptr<LogReader> MakeReader(size_t order) {
    return std::make_unique<LogReader>(settings.files[order].shown, 1,
                                       [this, order](Run& run) { Ended(order, run); });
  }

  EarlyJudge& JudgeOf(size_t order, const Run& run) {
    auto key = std::make_pair(order, run.index);
    auto found = judges.find(key);
    if (found == judges.end()) {
      found = judges.emplace(key, EarlyJudge(settings.analysis, settings.plannedSpanS)).first;
    }
    return found->second;
  }

  // Reads what file order has added, up to a round's bytes; whether there may be more.
  bool ReadRound(size_t order) {
    FollowedFile& file = *files[order];
    size_t round = 0;
    for (size_t got; round < kRoundBytes && (got = file.ReadNew(buffer.data(), buffer.size())) > 0;
         round += got) {
      if (file.Restarted()) {
        // Truncated or replaced: what was read of it has ended, and its new content begins anew.
        CatchUp(order);
        readers[order]->Finish();
        say(settings.files[order].shown + ": read again from its start, which changed");
        readers[order] = MakeReader(order);
      }
      readers[order]->Feed(buffer.data(), got);
      if (done) {
        return false;
      }
    }
    if (!file.Failure().empty()) {
      say(settings.files[order].shown + ": " + file.Failure());
      result.failed = true;
      return false;
    }
    const bool recording = hooks.recording(order, file);
    CatchUp(order, recording);
    if (!recording && round < kRoundBytes) {
      // Nothing records it: its last run is whole.
      readers[order]->Finish();
      if (settings.endAtAnswer && order + 1 == files.size() && anyRun) {
        done = true;
      }
    }
    return round >= kRoundBytes;
  }

  // Hands the run being read of file order to its judge, as far as its times are settled (all
  // of it when nothing records the file any more).
  void CatchUp(size_t order, bool recording = false) {
    const Run* run = readers[order]->Reading();
    if (run == nullptr) {
      return;
    }
    EarlyJudge& judge = JudgeOf(order, *run);
    const size_t settled = recording ? readers[order]->Settled() : run->samples.size();
    if (judge.Update(*run, settled) && recording) {
      const RunSummary summary = judge.Summary(*run);
      view.Answered(summary, true);
      announced.insert(std::make_pair(order, run->index));
      if (settings.endAtAnswer || settings.oneRun) {
        Answer(summary.verdict);
        hooks.answered();
        done = settings.endAtAnswer;
      }
    }
    if (settings.oneRun && recording && run->samples.size() >= kEmptySamples && !result.noProcess) {
      const bool empty =
          std::none_of(run->samples.begin(), run->samples.end(), [](const Sample& s) {
            return std::any_of(s.values.begin(), s.values.end(),
                               [](const MetricValue& value) { return value.has_value(); });
          });
      if (empty) {
        say("no process named " + settings.processName + " is running");
        result.noProcess = true;
        hooks.answered();
      }
    }
    if (recording) {
      current = std::make_pair(order, run->index);
    }
  }

  void Answer(Verdict verdict) {
    if (!result.answered) {
      result.answered = true;
      result.answer = verdict;
    }
  }

  // A run of file order has ended: it goes to the forms.
  void Ended(size_t order, Run& run) {
    if (settings.oneRun && order == 0 && anyRun) {
      done = true;  // --record follows the recorder's run only
      return;
    }
    anyRun = true;
    EarlyJudge& judge = JudgeOf(order, run);
    judge.Update(run, run.samples.size());
    RunSummary summary = judge.Summary(run);
    judges.erase(std::make_pair(order, run.index));
    if (announced.insert(std::make_pair(order, run.index)).second) {
      view.Answered(summary, !std::isnan(summary.decidedS));
    }
    view.Finished(run, summary);
    if (current && current->first == order && current->second == run.index) {
      current.reset();
    }
    ++context.totalRuns;
    context.growingRuns += summary.verdict == Verdict::kGrows ? 1 : 0;
    result.report.anyGrows |= summary.verdict == Verdict::kGrows;
    result.report.anyInconclusive |= summary.verdict == Verdict::kInconclusive;
    // The answer of the run followed, the last: its early one, or its verdict at its end.
    result.answered = true;
    result.answer = summary.verdict;
    for (const ReportOutput& output : outputs) {
      output.exporter->AddRun(run, summary);
    }
    if (settings.oneRun) {
      done = true;
    }
  }

  // The view of the run being recorded, and of --record's progress.
  void Show() {
    const Run* run = nullptr;
    if (current) {
      run = readers[current->first]->Reading();
    }
    if (run == nullptr || (current && run->index != current->second)) {
      view.Current(nullptr, nullptr);
    } else {
      const EarlyJudge& judge = JudgeOf(current->first, *run);
      RunSummary soFar = judge.Summary(*run);
      soFar.deciding = judge.State() == EarlyState::kDeciding;
      view.Current(run, &soFar);
      if (settings.plannedSamples > 0) {
        const int samples = static_cast<int>(run->samples.size());
        const double leftS = std::max(0, settings.plannedSamples - samples) * settings.intervalS;
        view.Status(std::to_string(samples) + " of " + std::to_string(settings.plannedSamples) +
                    " samples, " + FormatSpan(leftS) + " left");
      }
    }
    view.Draw(hooks.nowS());
  }

  const FollowSettings& settings;
  const std::vector<ReportOutput>& outputs;
  LiveView& view;
  const FollowHooks& hooks;
  const MessageSink& say;
  std::vector<char> buffer;
  std::vector<std::unique_ptr<FollowedFile>> files;
  std::vector<std::unique_ptr<LogReader>> readers;
  std::map<std::pair<size_t, int>, EarlyJudge> judges;
  std::set<std::pair<size_t, int>> announced;     // the runs whose answer has been told
  std::optional<std::pair<size_t, int>> current;  // the file and run being recorded
  ReportContext context;
  FollowResult result;
  bool anyRun = false;
  bool done = false;
};

}  // namespace

FollowResult FollowReport(const FollowSettings& settings, const std::vector<ReportOutput>& outputs,
                          LiveView& view, const FollowHooks& hooks, const MessageSink& say) {
  Follower follower(settings, outputs, view, hooks, say);
  return follower.Follow();
}
