/*
 * Checks the quota parsing of both cgroup versions through one table, whose calls run as the table
 * is built, so that the loop only compares results.
 */
#include "report/pipeline/usable_cores.h"

#include <gtest/gtest.h>

#include <optional>

namespace {

TEST(UsableCoresTest, ReadsCpuQuotas) {
  struct Case {
    std::optional<int> cores;
    std::optional<int> expected;
    // Printed on a mismatch, since the two numbers alone would not tell which row failed.
    const char* what;
  };
  const std::nullopt_t none = std::nullopt;
  const Case cases[] = {
      {CoresOfCpuMax("200000 100000\n"), 2, "two CPUs"},
      {CoresOfCpuMax("150000 100000\n"), 2, "a part of a CPU counts whole"},
      {CoresOfCpuMax("50000 100000"), 1, "half a CPU"},
      {CoresOfCpuMax("max 100000\n"), none, "no quota"},
      {CoresOfCpuMax(""), none, "no file"},
      {CoresOfCpuMax("200000"), none, "no period"},
      {CoresOfCpuMax("0 100000"), none, "a quota of nothing"},
      {CoresOfCpuMax("2e5 100000"), none, "not a whole number"},
      {CoresOfCfsQuota("400000\n", "100000\n"), 4, "the first version's files"},
      {CoresOfCfsQuota("-1\n", "100000\n"), none, "the first version's no quota"},
      {CoresOfCfsQuota("400000\n", ""), none, "no period file"},
  };
  for (const Case& c : cases) {
    // EXPECT rather than ASSERT, so that the rows after a failing one are still compared.
    EXPECT_EQ(c.cores, c.expected) << c.what;
  }
}

}  // namespace
