#pragma once

#include <array>
#include <cstddef>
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

// The two groups of --compare, and the side of each.
enum class Side { kBaseline, kCandidate };
// Both, in the order in which every form shows them.
constexpr std::array<Side, 2> kSides = {Side::kBaseline, Side::kCandidate};

// One of a thing for each group, indexed by Side, so that what both groups do is written once.
template <typename T>
struct BySide {
  std::array<T, 2> sides{};

  constexpr T& operator[](Side side) { return sides[static_cast<size_t>(side)]; }
  constexpr const T& operator[](Side side) const { return sides[static_cast<size_t>(side)]; }
};

struct GroupSelection {
  bool byFile = true;            // the runs of the first file against those of the second
  BySide<RunSelection> chooses;  // otherwise the runs that each chooses
};

// How a run stands to the report: whether it is reported and, with --compare, in which group. A
// run that both groups choose is compared in neither, and so not reported.
struct Membership {
  bool reported = false;
  std::optional<Side> side;
  bool inBoth = false;

  bool operator==(const Membership& other) const {
    return reported == other.reported && side == other.side && inBoth == other.inBoth;
  }
};

// The run numbered index, with that label, of the file numbered fileOrder (from 0), against the
// report's selection and, without groups nullptr, the groups of --compare: as it stands if it is
// the last run of the files (last), or if it is not.
Membership ChooseMembership(const RunSelection& selection, const GroupSelection* groups, int index,
                            std::string_view label, int fileOrder, bool last);

// Whether the run may be in a group, as far as can be told before it is known whether it is the
// last: only those runs need the comparison's figures.
bool MayBeInAGroup(const GroupSelection& groups, int index, std::string_view label, int fileOrder);
