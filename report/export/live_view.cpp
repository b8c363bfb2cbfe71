#include "report/export/live_view.h"

#include <algorithm>
#include <memory>
#include <sstream>
#include <utility>

#include "report/export/export_forms.h"
#include "report/export/phrases.h"
#include "report/text_encoding.h"
#include "report/units.h"

namespace {

// Redrawn at most this often, so that a fast run does not flood the terminal.
constexpr double kLeastGapS = 0.25;
// The runs that ended which the view keeps, at most, and the samples that each keeps for its
// sparkline: memory stays flat however long the following lasts.
constexpr size_t kKeptRuns = 20;
constexpr size_t kKeptSamples = 256;

Run Thinned(const Run& run) {
  Run thin;
  thin.file = run.file;
  thin.index = run.index;
  thin.label = run.label;
  thin.start = run.start;
  const size_t step = std::max<size_t>(1, (run.samples.size() + kKeptSamples - 1) / kKeptSamples);
  for (size_t i = 0; i < run.samples.size(); i += step) {
    thin.samples.push_back(run.samples[i]);
  }
  if (!run.samples.empty() && (run.samples.size() - 1) % step != 0) {
    thin.samples.push_back(run.samples.back());
  }
  return thin;
}

}  // namespace

LiveView::LiveView(std::ostream& stream, bool isTerminal, bool unicodeText, size_t columns,
                   size_t lines, std::vector<std::string> filesRead)
    : out(stream),
      terminal(isTerminal),
      unicode(unicodeText),
      width(columns),
      height(lines),
      files(std::move(filesRead)) {}

void LiveView::Finished(const Run& run, const RunSummary& summary) {
  if (!terminal) {
    return;
  }
  finished.emplace_back(Thinned(run), summary);
  if (finished.size() > kKeptRuns) {
    finished.pop_front();
  }
  changed = true;
}

void LiveView::Current(const Run* run, const RunSummary* soFar) {
  if (!terminal) {
    return;
  }
  if (run == nullptr || soFar == nullptr) {
    changed = changed || current.has_value();
    current.reset();
    return;
  }
  current.emplace(Thinned(*run), *soFar);
  changed = true;
}

void LiveView::Status(std::string line) {
  if (line != status) {
    status = std::move(line);
    changed = true;
  }
}

void LiveView::Answered(const RunSummary& summary, bool early) {
  if (terminal) {
    return;
  }
  const std::string label = DisplayLabel(summary);
  out << "run " << summary.index << " " << (unicode ? label : ToAsciiText(label)) << ": "
      << VerdictName(summary.verdict)
      << (early ? " at " + FormatSpan(summary.decidedS) : std::string(" at its end")) << " ("
      << (unicode ? summary.evidence : ToAsciiText(summary.evidence)) << ")\n";
  out.flush();
}

std::string LiveView::Frame() const {
  std::ostringstream text;
  std::unique_ptr<Exporter> table = MakeTableExporter(unicode, width, files);
  table->Begin(text);
  // As many runs as the terminal's height leaves room for, the latest.
  const size_t room = height > 8 ? (height - 6) / 2 : kKeptRuns;
  const size_t rows = finished.size() + (current ? 1 : 0);
  size_t skip = rows > room ? rows - room : 0;
  ReportContext context;
  for (const auto& [run, summary] : finished) {
    ++context.totalRuns;
    if (skip > 0) {
      --skip;
      continue;
    }
    table->AddRun(run, summary);
  }
  if (current) {
    ++context.totalRuns;
    table->AddRun(current->first, current->second);
  }
  table->Finish(context, text);
  if (!status.empty()) {
    text << status << "\n";
  }
  return text.str();
}

void LiveView::Draw(double nowS, bool force) {
  if (!terminal || (!changed && !force) || (!force && nowS - drawnAtS < kLeastGapS)) {
    return;
  }
  const std::string frame = Frame();
  if (drawnLines > 0) {
    // Back to the first line of the last frame, and everything below it cleared.
    out << "\r\x1b[" << drawnLines << "A\x1b[J";
  }
  out << frame;
  out.flush();
  drawnLines = static_cast<size_t>(std::count(frame.begin(), frame.end(), '\n'));
  drawnAtS = nowS;
  changed = false;
}
