#pragma once

#include <string>
#include <vector>

// perfwatch-report from its start, given its command line as UTF-8, the program's name first;
// returns the exit code. The platforms' entry points hand the arguments over: main takes them as
// they are on Linux, wmain from the UTF-16 command line on Windows, so that a file name outside
// the ANSI code page arrives whole (main_posix.cpp, main_win32.cpp).
int ReportProgram(const std::vector<std::string>& arguments);
