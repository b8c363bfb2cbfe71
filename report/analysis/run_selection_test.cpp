#include "report/analysis/run_selection.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

TEST(RunSelectionTest, ParsesListsOfRuns) {
  struct Case {
    std::string list;
    bool valid;
    std::vector<std::pair<int, int>> ranges;
    bool last;
  };
  const int open = RunSelection::kOpenEnd;
  const Case cases[] = {
      {"3", true, {{3, 3}}, false},
      {"2-5", true, {{2, 5}}, false},
      {"last", true, {}, true},
      {"1,3-4,last", true, {{1, 1}, {3, 4}}, true},
      {"4-last", true, {{4, open}}, false},
      {"5-5", true, {{5, 5}}, false},
      {"", false, {}, false},
      {"0", false, {}, false},
      {"5-2", false, {}, false},
      {"1,,2", false, {}, false},
      {"1,", false, {}, false},
      {"-3", false, {}, false},
      {"3-", false, {}, false},
      {"+3", false, {}, false},
      {" 3", false, {}, false},
      {"2-3-4", false, {}, false},
      {"last-2", false, {}, false},
      {"LAST", false, {}, false},
      {"99999999999", false, {}, false},
  };
  for (const Case& c : cases) {
    std::optional<RunSelection> selection = ParseRunList(c.list);
    ASSERT_EQ(selection.has_value(), c.valid) << c.list;
    if (!selection) {
      continue;
    }
    std::vector<std::pair<int, int>> ranges;
    for (const RunSelection::Range& range : selection->ranges) {
      ranges.emplace_back(range.first, range.last);
    }
    EXPECT_EQ(ranges, c.ranges) << c.list;
    EXPECT_EQ(selection->lastRun, c.last) << c.list;
  }
}

TEST(RunSelectionTest, ChoosesRunsByNumberLabelAndLast) {
  // Six runs; the labels of 2 and 5 hold "nightly".
  const std::vector<std::string> labels = {"", "nightly a", "b", "c", "nightly d", ""};
  struct Case {
    std::string runs;  // empty: no --runs
    std::string label;
    std::vector<int> selected;
  };
  const Case cases[] = {
      {"", "", {1, 2, 3, 4, 5, 6}},
      {"3", "", {3}},
      {"last", "", {6}},
      {"6,last", "", {6}},
      {"last,2-3", "", {2, 3, 6}},
      {"5-last", "", {5, 6}},
      {"7", "", {}},
      {"", "nightly", {2, 5}},
      {"last", "nightly", {}},
      {"1-5", "nightly", {2, 5}},
      {"", "NIGHTLY", {}},
  };
  for (const Case& c : cases) {
    RunSelection selection;
    if (!c.runs.empty()) {
      selection = *ParseRunList(c.runs);
    }
    selection.label = c.label;
    std::vector<int> selected;
    for (int index = 1; index <= 6; ++index) {
      RunChoice choice = ChooseRun(selection, index, labels[static_cast<size_t>(index - 1)]);
      // Only the last run can be chosen as such: the others are followed by one.
      if (choice == RunChoice::kSelected || (choice == RunChoice::kIfLast && index == 6)) {
        selected.push_back(index);
      }
    }
    EXPECT_EQ(selected, c.selected) << c.runs << " / " << c.label;
  }
}

TEST(RunSelectionTest, PutsEachRunIntoItsGroupOfTheComparison) {
  // Runs 1 to 4 in the first file, 5 and 6 in the second.
  const std::vector<std::string> labels = {"old", "old", "new", "old new", "new", "new"};
  struct Case {
    const char* what;
    bool byFile;
    std::string baseline;  // --baseline-runs, with --baseline-label old unless by file
    std::string candidate;
    std::string reported;  // per run: b, c, or . (not reported), x (in both)
  };
  const Case cases[] = {
      {"by file", true, "", "", "bbbbcc"},
      {"by label", false, "", "", "bbcxcc"},
      {"by label and number", false, "1", "5-last", "b...cc"},
      {"the last run", false, "", "last", "bb.b.c"},
  };
  for (const Case& c : cases) {
    GroupSelection groups;
    groups.byFile = c.byFile;
    if (!c.byFile) {
      RunSelection& baseline = groups.chooses[Side::kBaseline];
      RunSelection& candidate = groups.chooses[Side::kCandidate];
      if (!c.baseline.empty()) {
        baseline = *ParseRunList(c.baseline);
      }
      if (!c.candidate.empty()) {
        candidate = *ParseRunList(c.candidate);
      }
      baseline.label = "old";
      candidate.label = c.candidate.empty() ? "new" : "";
    }
    std::string reported;
    for (int index = 1; index <= 6; ++index) {
      const std::string& label = labels[static_cast<size_t>(index - 1)];
      const int fileOrder = index <= 4 ? 0 : 1;
      const auto InAGroup = [&](bool last) {
        const Membership m =
            ChooseMembership(RunSelection(), &groups, index, label, fileOrder, last);
        return m.reported || m.inBoth;
      };
      EXPECT_EQ(MayBeInAGroup(groups, index, label, fileOrder), InAGroup(false) || InAGroup(true))
          << c.what << ", run " << index;
      const Membership membership =
          ChooseMembership(RunSelection(), &groups, index, label, fileOrder, index == 6);
      reported += membership.inBoth                    ? 'x'
                  : !membership.reported               ? '.'
                  : membership.side == Side::kBaseline ? 'b'
                                                       : 'c';
    }
    EXPECT_EQ(reported, c.reported) << c.what;
  }
}

}  // namespace
