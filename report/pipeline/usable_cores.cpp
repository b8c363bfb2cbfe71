/*
 * Turns the text of cgroup quota files into a whole number of CPUs; both formats meet in Cores,
 * where text that did not parse and figures that are not positive give nullopt alike.
 */
#include "report/pipeline/usable_cores.h"

#include <charconv>
#include <cstdint>

namespace {

// A whole number, with the line break that a file of the kernel ends in.
std::optional<int64_t> ReadWhole(std::string_view text) {
  while (!text.empty() && (text.back() == '\n' || text.back() == ' ')) {
    text.remove_suffix(1);
  }
  int64_t value = 0;
  const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
  // Text read only in part is refused: "2e5" stops at the e. Empty text is an error of from_chars.
  if (error != std::errc() || end != text.data() + text.size()) {
    return std::nullopt;
  }
  return value;
}

std::optional<int> Cores(std::optional<int64_t> quota, std::optional<int64_t> period) {
  if (!quota || !period || *quota <= 0 || *period <= 0) {
    return std::nullopt;
  }
  // Rounds up: 150000 over 100000 gives 249999 / 100000 = 2.
  const int64_t cores = (*quota + *period - 1) / *period;
  return cores > 1 << 20 ? std::nullopt : std::optional<int>(static_cast<int>(cores));
}

}  // namespace

std::optional<int> CoresOfCpuMax(std::string_view text) {
  const size_t space = text.find(' ');
  if (space == std::string_view::npos || text.substr(0, space) == "max") {
    return std::nullopt;
  }
  return Cores(ReadWhole(text.substr(0, space)), ReadWhole(text.substr(space + 1)));
}

std::optional<int> CoresOfCfsQuota(std::string_view quota, std::string_view period) {
  return Cores(ReadWhole(quota), ReadWhole(period));
}
