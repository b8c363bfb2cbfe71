#include "report/export/export_forms.h"

#include <gtest/gtest.h>

#include <array>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "testing/report_summaries.h"

namespace {

using testing_support::KnownComparison;
using testing_support::KnownRuns;
using testing_support::SummarisedRun;

constexpr std::array<bool, kMetricCount> kAllJudged = {true, true, true};

// What the JUnit form writes for runs, with the metrics of judged judged.
std::string Junit(const std::vector<SummarisedRun>& runs,
                  const std::array<bool, kMetricCount>& judged = kAllJudged,
                  const Comparison* comparison = nullptr, size_t testsHeld = kJunitTestsHeld) {
  std::unique_ptr<Exporter> exporter = MakeJunitExporter(testsHeld);
  std::ostringstream out;
  if (comparison != nullptr) {
    exporter->Compare(*comparison);
  }
  exporter->Begin(out);
  for (const SummarisedRun& r : runs) {
    exporter->AddRun(r.run, r.summary);
  }
  ReportContext context;
  context.options.judged = judged;
  exporter->Finish(context, out);
  return out.str();
}

// What CI systems read, as the README documents it: a run that grows fails with its evidence,
// one that is inconclusive is skipped, and every test carries each metric's verdict.
TEST(JunitExportTest, WritesATestPerRunThatFailsWhereTheRunGrows) {
  const std::string expected = R"xml(<?xml version="1.0" encoding="UTF-8"?>
<testsuites name="perfwatch-report" tests="3" failures="1" errors="0" skipped="1" time="521.500">
<testsuite name="perfwatch-report" tests="3" failures="1" errors="0" skipped="1" time="521.500">
<testcase classname="a.csv" name="nightly leak" time="499.500"><failure message="+12.3 MiB over 6m40s, +10.6 MiB/h, p &lt; 1e-9" type="grows">mem: flat (+0.1 MiB over 6m40s, +0.2 MiB/h, p = 0.42)
vmem: grows (+12.3 MiB over 6m40s, +10.6 MiB/h, p &lt; 1e-9)
threads: flat (0 threads)</failure></testcase>
<testcase classname="b.csv" name="run 2 at 11:59:58 PM" time="3.000"><skipped message="only 3 samples after the warm-up"/><system-out>mem: inconclusive
vmem: inconclusive (only 3 samples after the warm-up)
threads: inconclusive (only 3 samples after the warm-up)</system-out></testcase>
<testcase classname="b.csv" name="a|b, &quot;c&quot; &lt;d&gt; *e* [f](g) café crème brûlée" time="19.000"><system-out>mem: flat (flat)
vmem: flat (flat)
threads: flat (flat)</system-out></testcase>
</testsuite>
</testsuites>
)xml";
  EXPECT_EQ(Junit(KnownRuns()), expected);
}

// --check judges a comparison, not the runs: the tests are its rows, and fail where the
// candidate is worse.
TEST(JunitExportTest, WritesTheComparisonsRowsInPlaceOfTheRuns) {
  const std::vector<SummarisedRun> known = KnownRuns();
  const Comparison comparison = KnownComparison();
  const std::string expected = R"xml(<?xml version="1.0" encoding="UTF-8"?>
<testsuites name="perfwatch-report" tests="4" failures="1" errors="0" skipped="1" time="518.500">
<testsuite name="perfwatch-report" tests="4" failures="1" errors="0" skipped="1" time="518.500">
<testcase classname="compare a.csv against b.csv" name="VMEM level" time="0.000"><failure message="VMEM level worse +12.0% (+12.0 MiB)" type="worse">baseline: 100 MiB ±0.50% (n=1)
candidate: 112 MiB ±0.89% (n=1)
change: +12.0% (+12.0 MiB), p &lt; 1e-9 (blocks)
answer: worse</failure></testcase>
<testcase classname="compare a.csv against b.csv" name="VMEM peak" time="0.000"><system-out>baseline: 120 MiB (n=1)
candidate: 121 MiB (n=1)
change: ~, p = 0.41 (blocks)
answer: same</system-out></testcase>
<testcase classname="compare a.csv against b.csv" name="VMEM trend" time="0.000"><system-out>baseline: grows +3.52 GiB/h (n=1)
candidate: flat 0 B/h (n=1)
change: -3.52 GiB/h, p = 2.5e-05 (intervals)
answer: fixed</system-out></testcase>
<testcase classname="compare a.csv against b.csv" name="threads level" time="0.000"><skipped message="the candidate: only 6 samples after the warm-up"/><system-out>baseline: 4 threads ±0% (n=1)
candidate: - (n=0)
answer: too few to tell (the candidate: only 6 samples after the warm-up)</system-out></testcase>
</testsuite>
</testsuites>
)xml";
  EXPECT_EQ(Junit({known[0], known[2]}, kAllJudged, &comparison), expected);
}

// A metric that --metric leaves out never fails: a run's test marks its line, and a comparison
// has no test for its rows.
TEST(JunitExportTest, MetricsLeftOutAreMarkedAndHaveNoTestOfTheirOwn) {
  const std::string runs = Junit({KnownRuns()[2]}, {false, true, true});
  EXPECT_NE(runs.find(">mem: flat (flat); not judged\nvmem: flat (flat)\nthreads: flat (flat)<"),
            std::string::npos)
      << runs;

  const std::vector<SummarisedRun> known = KnownRuns();
  const Comparison comparison = KnownComparison();
  const std::string compared = Junit({known[0], known[2]}, {true, false, true}, &comparison);
  EXPECT_NE(compared.find("<testsuite name=\"perfwatch-report\" tests=\"1\" failures=\"0\" "
                          "errors=\"0\" skipped=\"1\""),
            std::string::npos)
      << compared;
  EXPECT_EQ(compared.find("VMEM"), std::string::npos) << compared;
}

// No run is inconclusive to --check (exit code 3): one skipped test says so, so that a CI
// system that fails on an empty report does not fail on this one.
TEST(JunitExportTest, NoRunsIsOneSkippedTest) {
  EXPECT_EQ(Junit({}), R"(<?xml version="1.0" encoding="UTF-8"?>
<testsuites name="perfwatch-report" tests="1" failures="0" errors="0" skipped="1" time="0.000">
<testsuite name="perfwatch-report" tests="1" failures="0" errors="0" skipped="1" time="0.000">
<testcase classname="perfwatch-report" name="no runs" time="0.000"><skipped message="no run was selected"/></testcase>
</testsuite>
</testsuites>
)");
}

// Whatever a file name, a label or a phrase holds, the file stays XML 1.0: the characters that
// it cannot hold, even as references, are U+FFFD, written as a reference, and markup is
// escaped.
TEST(JunitExportTest, TextThatXmlCannotHoldBecomesTheReplacementCharacter) {
  SummarisedRun run = KnownRuns()[0];
  run.summary.file = "new\nline\x01\x7f.csv";
  run.summary.label = "]]><x a='1'/>\xEF\xBF\xBE\xEF\xBF\xBF";
  run.summary.evidence = "&amp; \t\r\x1b[2J \xFF";
  run.summary.metrics[1].evidence = "\xEF\xBF\xBF<\x02>";
  const std::string xml = Junit({run});
  const std::string replacement = "&#xFFFD;";
  EXPECT_NE(
      xml.find("classname=\"new" + replacement + "line" + replacement + replacement + ".csv\""),
      std::string::npos)
      << xml;
  EXPECT_NE(xml.find("name=\"]]&gt;&lt;x a=&apos;1&apos;/&gt;" + replacement + replacement + "\""),
            std::string::npos)
      << xml;
  // 0xFF alone is not UTF-8: the phrase is read as Windows-1252, as a comment of the log would be.
  EXPECT_NE(
      xml.find("message=\"&amp;amp; " + replacement + replacement + replacement + "[2J \xC3\xBF\""),
      std::string::npos)
      << xml;
  EXPECT_NE(xml.find("vmem: grows (" + replacement + "&lt;" + replacement + "&gt;)"),
            std::string::npos)
      << xml;
  for (size_t at = 0; at < xml.size(); ++at) {
    const auto byte = static_cast<unsigned char>(xml[at]);
    EXPECT_TRUE(byte >= 0x20 || byte == '\n') << "a control at " << at << ": " << xml;
    EXPECT_NE(byte, 0x7F) << xml;
  }
  EXPECT_EQ(xml.find("\xEF\xBF"), std::string::npos);
}

// However many runs a log holds, the file holds a bounded number of tests: one test stands for
// the runs past them, and fails, or is skipped, as --check would answer for those runs alone.
TEST(JunitExportTest, OneTestStandsForTheRunsPastTheLimit) {
  struct Case {
    size_t limit;
    std::string outcomes;  // 'F' failed, 'S' skipped, 'P' passed, in order
    std::string last;      // a part of the last test
  };
  const Case cases[] = {
      {3, "FSP", "name=\"a|b"},
      {2, "FSP",
       "name=\"runs 3 to 3 (1 run past the tests that the file holds)\" time=\"19.000\">"
       "<system-out>0 grow, 0 inconclusive</system-out>"},
      {1, "FS",
       "name=\"runs 2 to 3 (2 runs past the tests that the file holds)\" time=\"22.000\">"
       "<skipped message=\"0 grow, 1 inconclusive; run 2, run 2 at 11:59:58 PM (b.csv): only 3 "
       "samples after the warm-up\"/>"},
      {0, "F",
       "<failure message=\"1 grows, 1 inconclusive; run 1, nightly leak (a.csv): +12.3 MiB over "
       "6m40s, +10.6 MiB/h, p &lt; 1e-9\" type=\"grows\">1 grows, 1 inconclusive</failure>"},
  };
  for (const Case& c : cases) {
    const std::string xml = Junit(KnownRuns(), kAllJudged, nullptr, c.limit);
    std::string outcomes;
    size_t last = 0;
    for (size_t at = xml.find("<testcase "); at != std::string::npos;
         at = xml.find("<testcase ", at + 1)) {
      const std::string test = xml.substr(at, xml.find("</testcase>", at) - at);
      outcomes += test.find("<failure ") != std::string::npos   ? 'F'
                  : test.find("<skipped ") != std::string::npos ? 'S'
                                                                : 'P';
      last = at;
    }
    EXPECT_EQ(outcomes, c.outcomes) << xml;
    EXPECT_NE(xml.find(c.last, last), std::string::npos) << xml;
    EXPECT_NE(xml.find(" time=\"521.500\">\n<testsuite "), std::string::npos) << xml;
  }
}

}  // namespace
