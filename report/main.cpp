// perfwatch-report: summarises performance.csv and gives CI a verdict.

#include <cstdlib>
#include <exception>
#include <iostream>

#include "report/pipeline.h"
#include "report/report_main.h"
#include "report/terminal.h"

int main(int argc, char** argv) {
  try {
    return ReportMain(argc, argv,
                      {std::cout, std::cerr, StdoutIsUnicodeTerminal(), SetStdoutBinary,
                       TableWidth(std::getenv("COLUMNS"), StdoutTerminalColumns())});
  } catch (const std::exception& failure) {
    std::cerr << "perfwatch-report: " << failure.what() << "\n";
    return kExitError;
  }
}
