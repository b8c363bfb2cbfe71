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
  // --follow: the files followed as they grow; --record: perfwatch started with this command
  // line and its run followed; --plan: the recorder's options that give the planned length;
  // --pid: the recorder whose end ends the recording.
  bool follow = false;
  bool record = false;
  std::string recorderLine;
  std::string plan;
  long long pid = 0;
};

CommandLine ReadCommandLine(int argc, const char* const* argv);
