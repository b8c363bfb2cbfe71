#pragma once

#include "report/app/command_line.h"
#include "report/app/report_main.h"

// perfwatch-report --follow and --record, once the command line has been read: follows, shows
// the runs live, writes the exports at the end and returns the exit code.
int FollowMain(CommandLine& line, const ReportStreams& streams);
