#pragma once

#include <string>
#include <vector>

#include "report/export/export_set.h"
#include "report/pipeline/make_report.h"

// perfwatch-report's command line (GNU style, see --help), read and checked before anything
// is opened.
struct CommandLine {
  enum class Outcome {
    kReport,     // make the report that settings and exports say
    kAnswered,   // --help or --version: text is the answer, for standard output
    kUsageError  // text says why, in one line, with the arguments shown as valid UTF-8
  };
  Outcome outcome = Outcome::kReport;
  std::string text;
  ReportSettings settings;  // all but madeAt
  bool check = false;       // the exit code gives the verdict
  std::vector<ExportSet::Request> exports;
};

CommandLine ReadCommandLine(int argc, const char* const* argv);
