#include <string>
#include <vector>

#include "report/app/report_program.h"

// File names are bytes on Linux: the arguments stay as they are.
int main(int argc, char** argv) {
  return ReportProgram(std::vector<std::string>(argv, argv + argc));
}
