// perfwatch-report: summarises performance.csv and gives CI a verdict.

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <exception>
#include <iostream>
#include <string>
#include <vector>

#include "report/app/messages.h"
#include "report/app/process_memory.h"
#include "report/app/report_main.h"
#include "report/app/report_program.h"
#include "report/app/terminal.h"
#include "report/export/output_file.h"

int ReportProgram(const std::vector<std::string>& arguments) {
  GiveLargeBlocksBack();
  const Messages messages(std::cerr);
  if (!KeepStandardStreams()) {
    messages.Say(std::string("standard output: ") + std::strerror(EBADF));
    return kExitError;
  }
  StdioOutput out(stdout);
  try {
    std::vector<const char*> argv;
    for (const std::string& argument : arguments) {
      argv.push_back(argument.c_str());
    }
    return ReportMain(static_cast<int>(argv.size()), argv.data(),
                      {out, std::cerr, StdoutIsUnicodeTerminal(), SetStdoutBinary,
                       TableWidth(std::getenv("COLUMNS"), StdoutTerminalColumns()),
                       StandardOutputIdentity(), StdoutRedraws});
  } catch (const std::exception& failure) {
    messages.Say(failure.what());
    return kExitError;
  }
}
