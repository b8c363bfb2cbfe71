#pragma once

#include <cstddef>
#include <deque>
#include <limits>
#include <ostream>
#include <string>
#include <utility>
#include <vector>

#include "report/analysis/summary.h"
#include "report/run.h"

// What perfwatch-report --follow and --record show while they follow: on a terminal the runs'
// table, drawn in place again as the runs being read grow, as wide as the table is drawn
// (table_export.cpp) and no taller than the terminal; elsewhere one line for each answer as it
// becomes certain; nothing where an export takes standard output.
class LiveView {
 public:
  enum class Form { kTerminal, kLines, kSilent };
  // When an answer was told: certain early, at the run's end, or when the following stopped
  // before it was certain.
  enum class Told { kEarly, kAtEnd, kStopped };

  // out: standard output; a terminal of width columns (0: no limit) and height lines (0:
  // unknown), for kTerminal.
  LiveView(std::ostream& out, Form form, bool unicode, size_t width, size_t height,
           std::vector<std::string> files);

  // Whether it is drawn on a terminal, and whether Draw would draw again now (nowS, as Draw
  // takes it): only then are the runs being read worth summarising again.
  bool Live() const { return form == Form::kTerminal; }
  bool Due(double nowS) const;
  // A run that has ended, with its summary.
  void Finished(const Run& run, const RunSummary& summary);
  // The runs still being read, in the order of their numbers, with their figures so far
  // (deciding, or their answer once certain).
  void Open(const std::vector<std::pair<const Run*, RunSummary>>& runs);
  // The line under the table: --record's progress, "96 of 480 samples, 1m36s left".
  void Status(std::string line);
  // An answer: one line where standard output is not a terminal.
  void Answered(const RunSummary& summary, Told when);
  // Draws again on a terminal, at most every quarter of a second of nowS (a steady clock, in
  // seconds), or at once where force.
  void Draw(double nowS, bool force = false);
  // Takes the frame off the terminal, before a message on standard error would run into it; the
  // next Draw draws it again below the message.
  void Erase();

 private:
  std::string Frame(size_t skip) const;

  std::ostream& out;
  Form form;
  bool unicode;
  size_t width;
  size_t height;
  std::vector<std::string> files;
  // The last runs that ended, thinned to a few hundred samples for their sparklines.
  std::deque<std::pair<Run, RunSummary>> finished;
  int finishedRuns = 0;  // every run that ended, kept or not
  std::vector<std::pair<Run, RunSummary>> open;
  std::string status;
  size_t drawnLines = 0;
  double drawnAtS = -std::numeric_limits<double>::infinity();
  bool changed = true;
};
