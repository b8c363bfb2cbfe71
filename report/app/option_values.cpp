#include "report/app/option_values.h"

#include <algorithm>
#include <charconv>
#include <cmath>

namespace {

// The unsigned decimal at the start of text ("12", "1.5"; not ".5", "5." or "1e3"), and how
// many characters it took; 0 characters when there is none.
size_t ReadNumber(std::string_view text, double& value) {
  size_t end = 0;
  const auto Digits = [&] {
    const size_t start = end;
    while (end < text.size() && text[end] >= '0' && text[end] <= '9') {
      ++end;
    }
    return end > start;
  };
  if (!Digits()) {
    return 0;
  }
  if (end < text.size() && text[end] == '.') {
    ++end;
    if (!Digits()) {
      return 0;
    }
  }
  const auto result = std::from_chars(text.data(), text.data() + end, value);
  if (result.ec != std::errc() || !std::isfinite(value)) {
    return 0;
  }
  return end;
}

bool EqualsIgnoringCase(std::string_view a, std::string_view b) {
  return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
           const auto Lower = [](char c) {
             return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c;
           };
           return Lower(x) == Lower(y);
         });
}

}  // namespace

std::optional<double> ParseSize(std::string_view text) {
  double value = 0;
  const size_t length = ReadNumber(text, value);
  if (length == 0) {
    return std::nullopt;
  }
  std::string_view unit = text.substr(length);
  if (unit.empty()) {
    return value;
  }
  if (unit.front() == ' ') {
    unit.remove_prefix(1);
  }
  if (unit.empty()) {
    return std::nullopt;
  }
  if (EqualsIgnoringCase(unit, "B")) {
    return value;
  }
  static const char* const kPrefixes = "KMGT";
  double scale = 1;
  for (const char* prefix = kPrefixes; *prefix != '\0'; ++prefix) {
    scale *= 1024;
    const char lower = static_cast<char>(*prefix - 'A' + 'a');
    if (unit.front() != *prefix && unit.front() != lower) {
      continue;
    }
    if (unit.size() == 1 || EqualsIgnoringCase(unit.substr(1), "iB")) {
      return value * scale;
    }
    return std::nullopt;
  }
  return std::nullopt;
}

std::optional<double> ParsePercent(std::string_view text) {
  double value = 0;
  const size_t length = ReadNumber(text, value);
  if (length == 0 || text.substr(length) != "%") {
    return std::nullopt;
  }
  return value / 100;
}

std::optional<double> ParseSeconds(std::string_view text) {
  double value = 0;
  size_t length = ReadNumber(text, value);
  if (length == 0) {
    return std::nullopt;
  }
  if (length == text.size()) {
    return value;
  }
  double total = 0;
  std::string_view units = "hms";
  const double scales[] = {3600, 60, 1};
  while (true) {
    const size_t unit = length < text.size() ? units.find(text[length]) : std::string_view::npos;
    if (unit == std::string_view::npos) {
      return std::nullopt;
    }
    total += value * scales[3 - units.size() + unit];
    units.remove_prefix(unit + 1);
    text.remove_prefix(length + 1);
    if (text.empty()) {
      return total;
    }
    length = ReadNumber(text, value);
    if (length == 0) {
      return std::nullopt;
    }
  }
}

std::optional<std::array<bool, kMetricCount>> ParseMetricList(std::string_view list,
                                                              std::string* unknown) {
  std::array<bool, kMetricCount> judged{};
  for (size_t start = 0;;) {
    const size_t comma = list.find(',', start);
    const std::string_view name =
        list.substr(start, comma == std::string_view::npos ? comma : comma - start);
    bool known = false;
    for (Metric metric : kMetrics) {
      if (name == MetricName(metric)) {
        judged[static_cast<size_t>(metric)] = true;
        known = true;
      }
    }
    if (!known) {
      *unknown = std::string(name);
      return std::nullopt;
    }
    if (comma == std::string_view::npos) {
      return judged;
    }
    start = comma + 1;
  }
}

std::string ParseWarmup(std::string_view text, AnalysisOptions& options) {
  if (std::optional<double> fraction = ParsePercent(text)) {
    if (*fraction >= 1) {
      return "the warm-up must be less than 100%";
    }
    options.warmupFraction = *fraction;
    options.warmupSeconds = -1;
  } else if (std::optional<double> seconds = ParseSeconds(text)) {
    options.warmupSeconds = *seconds;
  } else {
    return "'" + std::string(text) + "' is neither SECONDS (30, 2m) nor a PERCENT (20%)";
  }
  return "";
}

std::string ParseMinGrowth(std::string_view text, AnalysisOptions& options) {
  if (std::optional<double> fraction = ParsePercent(text)) {
    options.minGrowthFraction = *fraction;
    options.minGrowthBytes = -1;
  } else if (std::optional<double> bytes = ParseSize(text)) {
    options.minGrowthBytes = *bytes;
    options.minGrowthFraction = -1;
  } else {
    return "'" + std::string(text) + "' is neither a SIZE (4MiB) nor a PERCENT (5%)";
  }
  return "";
}
