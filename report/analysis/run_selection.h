#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

// Which runs a report covers, from --runs and --label. Runs are numbered from 1 across all the
// files read. With neither, every run is covered; with both, a run must match both.
struct RunSelection {
  struct Range {
    int first = 0;
    int last = 0;  // kOpenEnd for "N-last"
  };
  static constexpr int kOpenEnd = -1;

  std::vector<Range> ranges;
  bool lastRun = false;  // "last": the last run of the last file
  std::string label;     // a run's comment must contain it; empty: any run

  bool ByNumber() const { return lastRun || !ranges.empty(); }
};

// --runs LIST: comma-separated numbers ("3"), ranges ("2-5", "4-last") and "last". Numbers
// start at 1. nullopt for anything else: an empty item, 0, a range that runs backwards.
std::optional<RunSelection> ParseRunList(std::string_view list);

// How a run stands to a selection.
enum class RunChoice {
  kSelected,  // it is covered
  kIfLast,    // it is covered only if it is the last run of the files: no run may follow it
  kNot
};

// The run numbered index, with that label (its comment as UTF-8), against selection.
RunChoice ChooseRun(const RunSelection& selection, int index, std::string_view label);
