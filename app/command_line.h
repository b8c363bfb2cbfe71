#pragma once

#include <cstdint>

#include "sampling/run_settings.h"

// Room for IgnoredValue::text and its NUL.
constexpr int kIgnoredTextSize = 32;

// Why the value of a numeric option gave way to the default.
enum class IgnoredReason { kNone, kNoValue, kNotANumber, kOutOfRange };

// A value of -time or -repeat that was not taken, so that the user can be told. Filled only
// when the option was given; reason kNone otherwise.
struct IgnoredValue {
  IgnoredReason reason = IgnoredReason::kNone;
  const char* option = "";  // "-time" or "-repeat", a literal
  // The value as typed: the sign and digits that were read (kOutOfRange, however they wrapped),
  // or the word up to the next blank (kNotANumber); empty for kNoValue. A longer one keeps its
  // first bytes, never half a UTF-8 character, and ends in "...".
  char text[kIgnoredTextSize] = {};
  int32_t low = 0;  // the range, inclusive
  int32_t high = 0;
  int32_t taken = 0;  // the default that stands in for it
};

// What a command line gave that ParseCommandLine did not take.
struct IgnoredValues {
  IgnoredValue interval;  // of -time
  IgnoredValue repeat;    // of -repeat
};

// Fills settings from one command line, the program's own path already removed:
//
//   -proc NAME  -time MS  -repeat N  -text COMMENT
//
// The line is not split into arguments. Each option is the first occurrence of its text anywhere
// in the line, and its value starts one separator character after it, whatever that character
// is. The name runs to the next space (on Windows less a final ".exe"), the comment to the end of
// the line, cut to 255 bytes of whole characters (see command_text.h). Numbers are read like
// atoi (32-bit, wrapping); out-of-range or missing values keep their defaults. Nothing is ever
// rejected: a line without a usable "-proc" leaves processName empty. Returns the values that
// gave way to a default, for the caller to tell or not.
IgnoredValues ParseCommandLine(const char* commandLine, RunSettings* settings);

// Forms the one command line that a Windows program would be handed from separate arguments:
// argv[1..] joined with single spaces, without the codes 1 to 32 at its start. The text is
// allocated with malloc; null when there is no memory for it.
char* JoinArguments(int argc, const char* const* argv);
