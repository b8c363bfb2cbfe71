#include "report/export/sparkline.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace {

// The sparkline of a run whose VMEM takes these values in turn, a second apart.
std::string SparklineOf(const std::vector<std::optional<int64_t>>& vmem) {
  Run run;
  for (size_t i = 0; i < vmem.size(); ++i) {
    Sample sample;
    sample.elapsedS = static_cast<double>(i);
    sample.values[static_cast<size_t>(Metric::kVmem)] = vmem[i];
    run.samples.push_back(sample);
  }
  return Sparkline(run);
}

std::string Repeated(const std::string& text, int times) {
  std::string repeated;
  for (int i = 0; i < times; ++i) {
    repeated += text;
  }
  return repeated;
}

TEST(SparklineTest, DrawsNoiseLowAndARiseThatCountsHigh) {
  constexpr int64_t kMiB = 1 << 20;
  std::vector<std::optional<int64_t>> noise;
  std::vector<std::optional<int64_t>> rise;
  for (int64_t i = 0; i < 20; ++i) {
    noise.push_back(16 * kMiB + (i % 2 == 0 ? 4096 : -4096));
    rise.push_back(16 * kMiB + i * kMiB / 10);
  }
  // 8 KiB on 16 MiB is far below the least growth that counts: a line along the bottom.
  EXPECT_EQ(SparklineOf(noise), Repeated("\u2581", 20));
  // 1.9 MiB is more: it climbs to the top.
  std::string climb = SparklineOf(rise);
  EXPECT_EQ(climb.substr(0, 3), "\u2581");
  EXPECT_EQ(climb.substr(climb.size() - 3), "\u2588");
}

TEST(SparklineTest, ExtremeValuesStayWithinTheBlocks) {
  constexpr int64_t kMax = INT64_MAX;
  // The least value that a sample holds: INT64_MIN stands for an empty field (MetricValue).
  constexpr int64_t kMin = INT64_MIN + 1;
  const std::string low = "\u2581";
  const std::string high = "\u2588";
  struct Case {
    std::vector<std::optional<int64_t>> vmem;
    std::string expected;
  };
  const Case cases[] = {
      {{0, kMax, 0}, low + high + low},
      {{kMax, kMax}, low + low},
      {{-9000000000000000000, 9000000000000000000, 0}, low + high + "\u2585"},
      {{kMin, kMax}, low + high},
      {{std::nullopt, kMin, std::nullopt}, " " + low + " "},
      // A process that was not running: no VMEM at all.
      {{std::nullopt, std::nullopt, std::nullopt}, ""},
      {{}, ""},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(SparklineOf(c.vmem), c.expected) << c.vmem.size();
  }
}

}  // namespace
