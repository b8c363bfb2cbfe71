#pragma once

#include "app/run_settings.h"

// Fills settings from one command line, the program's own path already removed:
//
//   -proc NAME  -time MS  -repeat N  -text COMMENT
//
// The line is not split into arguments. Each option is the first occurrence of its text anywhere
// in the line, and its value starts one separator character after it, whatever that character
// is. The name runs to the next space (on Windows less a final ".exe"), the comment to the end of
// the line, cut to 255 bytes of whole characters (see command_text.h). Numbers are read like
// atoi (32-bit, wrapping); out-of-range or missing values keep their defaults. Nothing is ever
// rejected: a line without a usable "-proc" leaves processName empty.
void ParseCommandLine(const char* commandLine, RunSettings* settings);

// Forms the one command line that a Windows program would be handed from separate arguments:
// argv[1..] joined with single spaces, without the codes 1 to 32 at its start. The text is
// allocated with malloc; null when there is no memory for it.
char* JoinArguments(int argc, const char* const* argv);
