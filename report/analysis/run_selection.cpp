#include "report/analysis/run_selection.h"

#include <charconv>

namespace {

constexpr std::string_view kLast = "last";

bool ParseRunNumber(std::string_view text, int* number) {
  if (text.empty() || text[0] < '0' || text[0] > '9') {
    return false;
  }
  auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), *number);
  return error == std::errc() && end == text.data() + text.size() && *number >= 1;
}

}  // namespace

std::optional<RunSelection> ParseRunList(std::string_view list) {
  RunSelection selection;
  for (size_t start = 0;;) {
    size_t comma = list.find(',', start);
    std::string_view item =
        list.substr(start, comma == std::string_view::npos ? comma : comma - start);
    if (item == kLast) {
      selection.lastRun = true;
    } else {
      size_t dash = item.find('-');
      RunSelection::Range range;
      if (dash == std::string_view::npos) {
        if (!ParseRunNumber(item, &range.first)) {
          return std::nullopt;
        }
        range.last = range.first;
      } else {
        std::string_view end = item.substr(dash + 1);
        if (!ParseRunNumber(item.substr(0, dash), &range.first)) {
          return std::nullopt;
        }
        if (end == kLast) {
          range.last = RunSelection::kOpenEnd;
        } else if (!ParseRunNumber(end, &range.last) || range.last < range.first) {
          return std::nullopt;
        }
      }
      selection.ranges.push_back(range);
    }
    if (comma == std::string_view::npos) {
      return selection;
    }
    start = comma + 1;
  }
}

RunChoice ChooseRun(const RunSelection& selection, int index, std::string_view label) {
  if (!selection.label.empty() && label.find(selection.label) == std::string_view::npos) {
    return RunChoice::kNot;
  }
  if (!selection.ByNumber()) {
    return RunChoice::kSelected;
  }
  for (const RunSelection::Range& range : selection.ranges) {
    if (index >= range.first && (range.last == RunSelection::kOpenEnd || index <= range.last)) {
      return RunChoice::kSelected;
    }
  }
  return selection.lastRun ? RunChoice::kIfLast : RunChoice::kNot;
}

Membership ChooseMembership(const RunSelection& selection, const GroupSelection* groups, int index,
                            std::string_view label, int fileOrder, bool last) {
  const auto Chooses = [&](const RunSelection& chooser) {
    const RunChoice choice = ChooseRun(chooser, index, label);
    return choice == RunChoice::kSelected || (choice == RunChoice::kIfLast && last);
  };
  Membership membership;
  membership.reported = Chooses(selection);
  if (groups == nullptr) {
    return membership;
  }
  const bool baseline = groups->byFile ? fileOrder == 0 : Chooses(groups->chooses[Side::kBaseline]);
  const bool candidate =
      groups->byFile ? fileOrder == 1 : Chooses(groups->chooses[Side::kCandidate]);
  membership.inBoth = membership.reported && baseline && candidate;
  membership.reported = membership.reported && baseline != candidate;
  if (membership.reported) {
    membership.side = baseline ? Side::kBaseline : Side::kCandidate;
  }
  return membership;
}

bool MayBeInAGroup(const GroupSelection& groups, int index, std::string_view label, int fileOrder) {
  if (groups.byFile) {
    return fileOrder <= 1;
  }
  for (Side side : kSides) {
    if (ChooseRun(groups.chooses[side], index, label) != RunChoice::kNot) {
      return true;
    }
  }
  return false;
}
