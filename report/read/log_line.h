#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "log/time_text.h"
#include "report/run.h"

// One line of performance.csv, as the recorder writes it ("TIME,MEM,VMEM,TREADS,COMMENTS", see
// log/performance_log.h) and as people and spreadsheets leave it afterwards.

enum class LogLineKind {
  kSample,  // a sample: a time, three values that may each be empty, and perhaps a comment
  kHeader,  // the header line, which concatenated files repeat
  kBlank,   // nothing, or commas only (a spreadsheet's empty row)
  kCut,     // a last line without its line break that the writer did not finish
  kInvalid  // anything else: not a log line
};

struct LogLine {
  TimeOfDay time;
  std::array<std::optional<int64_t>, kMetricCount> values;
  // The comment's bytes, unquoted, as the file holds them (not yet UTF-8); empty when none.
  std::string comment;
};

// Reads one line, without its line feed; the carriage returns before it are dropped, and one
// anywhere else makes the line no log line (a file whose lines end in CR alone). terminated is
// false for a last line that has no line break: it counts as whole only with the comma after
// TREADS that the recorder always writes, and with any quote in its comment closed. Otherwise it
// is kCut where it can be the beginning of a line that the writer did not finish (of the header,
// of its time, of a value), and kInvalid where it cannot.
//
// The fields are split as RFC 4180 splits them, so any of them may be quoted, with inner quotes
// doubled. Everything after the fourth comma is the comment: a comment with commas that was
// written unquoted spreads over further fields, which are joined again with their commas, and
// empty fields at its end (a spreadsheet's padding) are dropped. A field that opens a quote and
// does not close it properly is taken as it stands. A value is as the recorder writes it: the
// digits of a whole number from 0 to 2^63 - 1, or nothing; a sign or anything else in a value's
// field makes the line no log line.
LogLineKind ParseLogLine(std::string_view text, bool terminated, LogLine* line);

// The longest line, without its line break, that may be a log line. The recorder's lines are
// under 1 KiB; people's tools add quotes and columns. A longer line is not a log line, and the
// reader never holds one whole.
constexpr size_t kLongestLogLine = size_t{64} << 10;

// The same reading, faster, for the line that the recorder writes in every run but the first
// line: "hh:mm:ss AM,MEM,VMEM,TREADS," and its line break, with values of non-negative digits or
// empty. text must hold at least kQuickLineBytes bytes from its start on, so that the reading never
// checks for the end. Returns the byte after the line's line feed, with *line as ParseLogLine
// fills it; nullptr for any other line, which ParseLogLine then reads.
constexpr size_t kQuickLineBytes = 80;
const char* ParseCommonLogLine(const char* text, LogLine* line);
