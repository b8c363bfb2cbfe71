#pragma once

#include <cstddef>
#include <optional>
#include <ostream>

#include "report/export/output_file.h"
#include "report/pipeline/make_report.h"

// The exit codes of perfwatch-report. With --compare, --check gives kExitGrows when the
// candidate is worse, kExitOk when it is not, and kExitInconclusive when the runs are too few
// to tell.
constexpr int kExitOk = 0;            // done; with --check: no checked run grows
constexpr int kExitGrows = 1;         // --check: some checked run grows
constexpr int kExitError = 2;         // a usage error, or a file that cannot be read or written
constexpr int kExitInconclusive = 3;  // --check: none grows, but some is inconclusive, or none

// Where perfwatch-report writes, and what it knows of its standard output.
struct ReportStreams {
  std::ostream& out;  // standard output
  std::ostream& err;  // standard error
  bool unicode;       // out shows characters past ASCII (see StdoutIsUnicodeTerminal)
  // Called before a data form goes to out, so that its bytes are written as they are.
  void (*setOutBinary)();
  size_t tableWidth = 0;  // the table's width in columns (see TableWidth); 0: no limit
  // The file that out writes to (see StandardOutputIdentity), which no export may replace.
  std::optional<FileIdentity> outFile;
  // Whether out is a terminal that --follow can draw over in place (see StdoutRedraws); none:
  // it is not.
  bool (*stdoutRedraws)() = nullptr;
};

// The whole of perfwatch-report after the C++ run-time's start: reads the command line (GNU
// style, see --help), makes the report and returns the exit code. Usage errors and files that
// cannot be read or written give kExitError with one line on err.
int ReportMain(int argc, const char* const* argv, const ReportStreams& streams);

// The exit code of a report that was made: what it found, as --check asks for it or not.
int ExitCode(const ReportResult& result, bool check);
