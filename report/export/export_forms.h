#pragma once

#include <cstddef>
#include <memory>
#include <string>
#include <vector>

#include "report/export/exporter.h"

// The output forms, each one file of export/ that defines its Make function. A new form is its
// own file, its declaration here and its entry in ExportForms().

// The aligned table that perfwatch-report prints by default: one row per run with its figures,
// its verdict and the evidence for it. With unicode, labels keep their characters and each row
// has a sparkline of VMEM; otherwise the table is plain ASCII (other characters read '?').
// Column widths come from the first rows (up to a thousand are held back for that); later rows
// are written as they come, so memory does not grow with the number of runs.
// With a width (in terminal columns; 0 for none, less than 20 counts as 20), no line is longer:
// the columns that the width has room for are shown, always the same ones for one width (the
// README lists them), labels are cut with an ellipsis, and the evidence goes on a line of its
// own under its row where it does not fit beside it.
// The file column shows when the runs come from more than one of files (the files read, in
// order, named as the runs name them), decided from every run reported.
std::unique_ptr<Exporter> MakeTableExporter(bool unicode, size_t width,
                                            std::vector<std::string> files);

// The summary as JSON, for dashboards: a stable interface, documented in the README ("version"
// 1). One run per line, each written as it comes. Sizes are in bytes, slopes per hour, times in
// seconds; a metric without any value has null figures.
std::unique_ptr<Exporter> MakeJsonExporter();

// The summary as a GitHub-flavoured Markdown table, ready for a CI job's summary: a heading,
// one row per run written as it comes, and a line with the count of runs by verdict. Text from
// the log is escaped, so that a label cannot break the table or add markup.
std::unique_ptr<Exporter> MakeMarkdownExporter();

// The summary as CSV, one row per run after a header row, written as they come: the figures of
// the JSON form in flat columns (mem_first, ..., threads_p), fields quoted as RFC 4180 quotes
// them where they hold a comma, a quote or a line break; empty where JSON has null.
std::unique_ptr<Exporter> MakeCsvExporter();

// The runs as one self-contained HTML page (no script, and nothing loaded from elsewhere): a
// heading, the summary table of the runs drawn, and the charts of MEM, VMEM and threads over
// the time since each run's start, for the last 12 runs selected (html/html_export.cpp). It keeps
// only the runs that it may draw, none larger than its thinned lines would be, so its memory
// does not grow with the file.
std::unique_ptr<Exporter> MakeHtmlExporter();

// The runs as JUnit XML, the test report that CI systems show (GitLab, Jenkins, Azure DevOps,
// CircleCI): a <testsuite> with a <testcase> per run, a failure where the run grows, skipped
// where it is inconclusive; with a comparison, a <testcase> per metric judged and figure in
// place of the runs, a failure where the candidate is worse. A test fails exactly where --check
// exits with 1. The tests are held as text until the suite's counts are known, about 650 bytes
// a run, up to testsHeld of them: one more test stands for the runs after those, failing where
// one of them grows, skipped where one is inconclusive and none grows.
constexpr size_t kJunitTestsHeld = 50000;
std::unique_ptr<Exporter> MakeJunitExporter(size_t testsHeld);
std::unique_ptr<Exporter> MakeJunitExporter();

// The figures to chart across commits, as the JSON array of github-action-benchmark's
// customSmallerIsBetter tool: per run and metric, the level (the median after the warm-up, with
// the half width of its 95% interval as range) and the peak, in bytes or threads, named
// "LABEL: VMEM level"; a run without a comment is "run 3", and a name taken by an earlier run
// gets " #2", " #3", ... Each entry is written as it comes; the names are kept.
std::unique_ptr<Exporter> MakeBenchmarkExporter();

// A form that --export-NAME FILE writes.
struct ExportForm {
  const char* name;         // NAME of the option, e.g. "json"
  const char* description;  // for --help
  std::unique_ptr<Exporter> (*make)();
};

// Every form that can be exported, in the order of --help.
const std::vector<ExportForm>& ExportForms();
