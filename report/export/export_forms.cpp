/*
 * Ties the name and help text of each export option to the function that makes its exporter.
 */
#include "report/export/export_forms.h"

const std::vector<ExportForm>& ExportForms() {
  // Built on the first call and kept until the program ends, so pointers to entries stay valid.
  // MakeJunitExporter is overloaded; the type of make picks the one without arguments.
  static const std::vector<ExportForm> forms = {
      {"json", "write the summary as JSON to FILE (see the README for its format)",
       MakeJsonExporter},
      {"markdown", "write the summary as a Markdown table to FILE, e.g. for a CI job's summary",
       MakeMarkdownExporter},
      {"csv", "write the summary as CSV to FILE, one row per run", MakeCsvExporter},
      {"html", "write a page with the runs as charts to FILE, to open in a browser",
       MakeHtmlExporter},
      {"junit", "write the runs as a JUnit XML test report to FILE, for CI", MakeJunitExporter},
      {"benchmark",
       "write each run's level and peak to FILE as JSON for github-action-benchmark "
       "(customSmallerIsBetter)",
       MakeBenchmarkExporter},
  };
  return forms;
}
