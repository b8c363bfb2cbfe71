#include "report/export/sparkline.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <optional>
#include <vector>

#include "report/analysis/summary.h"

namespace {

const char* const kBlocks[] = {"\u2581", "\u2582", "\u2583", "\u2584",
                               "\u2585", "\u2586", "\u2587", "\u2588"};
constexpr size_t kTopBlock = std::size(kBlocks) - 1;

// high - low for high >= low, exact over the whole of int64: the difference of two int64 can
// reach 2^64 - 1, which only an unsigned type holds (its wrap-around is defined).
uint64_t Distance(int64_t low, int64_t high) {
  return static_cast<uint64_t>(high) - static_cast<uint64_t>(low);
}

}  // namespace

std::string Sparkline(const Run& run, const std::string& gap) {
  const std::vector<Sample>& samples = run.samples;
  size_t width = std::min(kSparklineWidth, samples.size());
  std::vector<std::optional<int64_t>> peaks(width);
  std::optional<int64_t> low;
  std::optional<int64_t> high;
  double span = width > 0 ? samples.back().elapsedS : 0;
  for (size_t i = 0; i < samples.size(); ++i) {
    const std::optional<int64_t>& value = samples[i][Metric::kVmem];
    if (!value) {
      continue;
    }
    double position = span > 0 ? samples[i].elapsedS / span
                               : static_cast<double>(i) / static_cast<double>(samples.size());
    // Clamped before the conversion, which would be undefined for a negative or NaN position.
    position = position >= 0 ? std::min(position, 1.0) : 0;
    size_t column = std::min(width - 1, static_cast<size_t>(position * static_cast<double>(width)));
    peaks[column] = std::max(peaks[column].value_or(*value), *value);
    low = std::min(low.value_or(*value), *value);
    high = std::max(high.value_or(*value), *value);
  }
  if (!low) {
    return "";
  }
  // The bottom is the twentieth of the values, not their least, so that a first sample or two
  // below the rest (a thread or a buffer that the first request starts) draws a flat run flat,
  // not as a wall taller than a leak's ramp; values below it draw as the lowest block.
  std::vector<int64_t> values;
  for (const Sample& sample : samples) {
    if (const std::optional<int64_t>& value = sample[Metric::kVmem]) {
      values.push_back(*value);
    }
  }
  std::nth_element(values.begin(), values.begin() + static_cast<std::ptrdiff_t>(values.size() / 20),
                   values.end());
  low = values[values.size() / 20];
  // At full height at least the least growth that the verdict counts by default: a flat run's
  // noise of a few KiB would otherwise fill the line.
  double rise = std::max({static_cast<double>(Distance(*low, *high)), kDefaultMinGrowthBytes,
                          kDefaultMinGrowthFraction * static_cast<double>(*high)});
  std::string line;
  for (const std::optional<int64_t>& peak : peaks) {
    if (!peak) {
      line += gap;
      continue;
    }
    double level = *peak > *low ? static_cast<double>(Distance(*low, *peak)) / rise : 0;
    line += kBlocks[std::min(kTopBlock, static_cast<size_t>(std::lround(level * kTopBlock)))];
  }
  return line;
}
