#include "report/export/live_view.h"

#include <algorithm>
#include <limits>
#include <memory>
#include <sstream>
#include <utility>

#include "report/export/export_forms.h"
#include "report/export/phrases.h"
#include "report/text_encoding.h"
#include "report/units.h"

namespace {

// Drawn at most this often, so that a fast run does not flood the terminal.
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

LiveView::LiveView(std::ostream& stream, Form shownAs, bool unicodeText, size_t columns,
                   size_t lines, std::vector<std::string> filesRead)
    : out(stream),
      form(shownAs),
      unicode(unicodeText),
      width(columns),
      height(lines),
      files(std::move(filesRead)) {}

void LiveView::Finished(const Run& run, const RunSummary& summary) {
  if (!Live()) {
    return;
  }
  ++finishedRuns;
  finished.emplace_back(Thinned(run), summary);
  if (finished.size() > kKeptRuns) {
    finished.pop_front();
  }
  changed = true;
}

void LiveView::Open(const std::vector<std::pair<const Run*, RunSummary>>& runs) {
  if (!Live() || (runs.empty() && open.empty())) {
    return;
  }
  open.clear();
  for (const auto& [run, soFar] : runs) {
    open.emplace_back(Thinned(*run), soFar);
  }
  changed = true;
}

void LiveView::Status(std::string line) {
  if (line != status) {
    status = std::move(line);
    changed = true;
  }
}

void LiveView::Answered(const RunSummary& summary, Told when) {
  if (form != Form::kLines) {
    return;
  }
  const std::string label = DisplayLabel(summary);
  out << "run " << summary.index << " " << (unicode ? label : ToAsciiText(label)) << ": "
      << VerdictName(summary.verdict);
  switch (when) {
    case Told::kEarly:
      out << " at " << FormatSpan(summary.decidedS);
      break;
    case Told::kAtEnd:
      out << " at its end";
      break;
    case Told::kStopped:
      out << " when the following stopped, before its answer was certain";
      break;
  }
  out << " (" << (unicode ? summary.evidence : ToAsciiText(summary.evidence)) << ")\n";
  out.flush();
}

std::string LiveView::Frame(size_t skip) const {
  std::ostringstream text;
  std::unique_ptr<Exporter> table = MakeTableExporter(unicode, width, files);
  table->Begin(text);
  ReportContext context;
  context.totalRuns = finishedRuns + static_cast<int>(open.size());
  for (const auto& [run, summary] : finished) {
    if (skip > 0) {
      --skip;
      continue;
    }
    table->AddRun(run, summary);
  }
  for (const auto& [run, summary] : open) {
    table->AddRun(run, summary);
  }
  table->Finish(context, text);
  if (!status.empty()) {
    text << status << "\n";
  }
  return text.str();
}

bool LiveView::Due(double nowS) const { return Live() && nowS - drawnAtS >= kLeastGapS; }

void LiveView::Draw(double nowS, bool force) {
  if (!Live() || (!changed && !force) || (!force && !Due(nowS))) {
    return;
  }
  // No taller than the terminal, the cursor's line kept free: the oldest runs that ended give
  // way first. A frame that scrolled off the top could not be drawn over.
  std::string frame;
  size_t lines = 0;
  for (size_t skip = 0; skip <= finished.size(); ++skip) {
    frame = Frame(skip);
    lines = static_cast<size_t>(std::count(frame.begin(), frame.end(), '\n'));
    if (height == 0 || lines < height) {
      break;
    }
  }
  if (drawnLines > 0) {
    // Back to the first line of the last frame, and everything below it cleared.
    out << "\r\x1b[" << drawnLines << "A\x1b[J";
  }
  out << frame;
  out.flush();
  drawnLines = lines;
  drawnAtS = nowS;
  changed = false;
}

void LiveView::Erase() {
  if (!Live() || drawnLines == 0) {
    return;
  }
  out << "\r\x1b[" << drawnLines << "A\x1b[J";
  out.flush();
  drawnLines = 0;
  drawnAtS = -std::numeric_limits<double>::infinity();
  changed = true;
}
