#include "report/export/export_forms.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "testing/report_summaries.h"

namespace {

using testing_support::KnownComparison;
using testing_support::KnownRuns;
using testing_support::Render;

TEST(CsvExportTest, WritesOneRowPerRunQuotedAsRfc4180) {
  const std::vector<std::string> rows = {
      R"(file,index,label,start,samples,empty,span_s,mem_first,mem_min,mem_max,mem_last,mem_slope_per_h,mem_verdict,mem_p,vmem_first,vmem_min,vmem_max,vmem_last,vmem_slope_per_h,vmem_verdict,vmem_p,threads_first,threads_min,threads_max,threads_last,threads_slope_per_h,threads_verdict,threads_p,verdict,grows,evidence)",
      R"(a.csv,1,nightly leak,02:03:04 PM,500,0,499.5,4399104,4390912,5242880,5111808,209715.2,flat,0.421,1445888,1445888,14342144,14342144,11114905.6,grows,1.23e-12,1,1,2,2,0,flat,0.5,grows,vmem,"+12.3 MiB over 6m40s, +10.6 MiB/h, p < 1e-9")",
      R"(b.csv,2,run 2 at 11:59:58 PM,11:59:58 PM,4,4,3,,,,,,inconclusive,,2097152,2097152,3145728,3145728,,inconclusive,,3,3,3,3,,inconclusive,,inconclusive,,only 3 samples after the warm-up)",
      R"(b.csv,3,"a|b, ""c"" <d> *e* [f](g) café crème brûlée",12:00:05 AM,20,0,19,1000,900,1100,1000,-36,flat,0.9,1000,900,1100,1000,0,flat,0.9,4,4,4,4,0,flat,1,flat,,flat)",
  };
  std::string expected;
  for (const std::string& row : rows) {
    expected += row + "\r\n";
  }
  EXPECT_EQ(Render(*MakeCsvExporter(), KnownRuns(), 3), expected);
}

TEST(CsvExportTest, WritesTheComparisonInPlaceOfTheRuns) {
  const std::vector<std::string> rows = {
      R"(metric,figure,baseline_n,baseline_median,baseline_low,baseline_high,baseline_grows,candidate_n,candidate_median,candidate_low,candidate_high,candidate_grows,change,relative,shift,shift_low,shift_high,least_change,p,test,answer,reason)",
      R"(vmem,level,1,104857600,104333312,105119744,,1,117440512,116391936,117964800,,12582912,0.12,12320768,12058624,13107200,5242880,1.23e-11,blocks,worse,)",
      R"(vmem,peak,1,125829120,,,,1,126877696,,,,1048576,0.008333333333333333,524288,-1048576,3145728,6291456,0.412,blocks,same,)",
      R"(vmem,trend,1,3774873600,3145728000,4194304000,1,1,0,-104857600,104857600,0,-3774873600,-1,,,,,2.5e-05,intervals,fixed,)",
      R"(threads,level,1,4,4,4,,0,,,,,,,,,,,,,too few to tell,the candidate: only 6 samples after the warm-up)",
  };
  std::string expected;
  for (const std::string& row : rows) {
    expected += row + "\r\n";
  }
  const Comparison comparison = KnownComparison();
  EXPECT_EQ(Render(*MakeCsvExporter(), KnownRuns(), 3, &comparison), expected);
}

}  // namespace
