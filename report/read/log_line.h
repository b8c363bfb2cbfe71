#pragma once

#include <array>
#include <cstdint>
#include <cstring>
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

// ParseCommonLogLine straight into a sample's values and the second of the day (0 to 86399),
// defined here so that the reader's loop over the lines of a piece reads each one without a call
// and writes its values where they stay: the bytes of a line are read a word at a time. On
// nullptr the values may have been written in part.
inline const char* ReadCommonLine(const char* text, int* second,
                                  std::array<MetricValue, kMetricCount>* values);

namespace quick_reading {

constexpr bool kLittleEndian = __BYTE_ORDER__ == __ORDER_LITTLE_ENDIAN__;

// The eight bytes at text as a number whose lowest byte is the first.
inline uint64_t Word(const char* text) {
  uint64_t word;
  std::memcpy(&word, text, sizeof word);
  return kLittleEndian ? word : __builtin_bswap64(word);
}

// The bytes of "hh:mm:ss", each digit less '0' and each colon less ':' (0 where it is one).
constexpr uint64_t kTimeShape = 0x30303A30303A3030u;
constexpr uint64_t kColons = 0x0000FF0000FF0000u;
constexpr uint64_t kTopBits = 0x8080808080808080u;
// The four bytes after the time, lowest first: " AM," and " PM,".
constexpr uint64_t kAm = 0x2C4D4120u;
constexpr uint64_t kPm = 0x2C4D5020u;

// The leading digits of the eight bytes at text, at most eight of them: their count and value.
// The digits are found and added up in a few operations on the whole word instead of one byte at
// a time.
inline int LeadingDigits(const char* text, uint64_t* value) {
  const uint64_t word = Word(text);
  // A byte's top bit is set where it is below '0' or above '9'.
  const uint64_t offset = word - 0x3030303030303030u;
  const uint64_t other = (offset | (offset + 0x7676767676767676u)) & kTopBits;
  const int digits = other == 0 ? 8 : __builtin_ctzll(other) / 8;
  if (digits == 0) {
    *value = 0;
    return 0;
  }
  // The digits into the top bytes, zeros below them, then pairs, quads and octets summed.
  uint64_t v = (word & 0x0F0F0F0F0F0F0F0Fu) << (8 * (8 - digits));
  v = (v * 2561) >> 8 & 0x00FF00FF00FF00FFu;
  v = (v * 6553601) >> 16 & 0x0000FFFF0000FFFFu;
  v = (v * 42949672960001u) >> 32;
  *value = v;
  return digits;
}

// Digits up to the comma that ends the field, none for no value; at most 16, so that no check of
// the range is needed (longer values go the slow way). nullptr for anything else.
inline const char* Value(const char* text, MetricValue* value) {
  uint64_t high = 0;
  int digits = LeadingDigits(text, &high);
  if (digits == 8 && text[8] != ',') {
    uint64_t low = 0;
    const int more = LeadingDigits(text + 8, &low);
    if (more == 8) {
      return nullptr;
    }
    constexpr uint64_t kPowers[] = {1, 10, 100, 1000, 10000, 100000, 1000000, 10000000};
    high = high * kPowers[more] + low;
    digits += more;
  }
  if (text[digits] != ',') {
    return nullptr;
  }
  *value = digits == 0 ? MetricValue() : MetricValue(static_cast<int64_t>(high));
  return text + digits + 1;
}

}  // namespace quick_reading

inline const char* ReadCommonLine(const char* text, int* secondOfDay,
                                  std::array<MetricValue, kMetricCount>* values) {
  using namespace quick_reading;
  // The time as one word: a byte above 9 once the shape is taken away is no digit, or no colon
  // where the colons go. The top bit of a byte tells, with no carry between bytes below it.
  const uint64_t time = Word(text) ^ kTimeShape;
  const uint64_t after = Word(text + 8) & 0xFFFFFFFFu;
  if (((time | (time + 0x7676767676767676u)) & kTopBits) != 0 || (time & kColons) != 0 ||
      (after != kAm && after != kPm)) {
    return nullptr;
  }
  const auto Digits = [time](int at) { return static_cast<int>(time >> (8 * at) & 0xFF); };
  const int hour = Digits(0) * 10 + Digits(1);
  const int minute = Digits(3) * 10 + Digits(4);
  const int second = Digits(6) * 10 + Digits(7);
  if (hour < 1 || hour > 12 || minute > 59 || second > 59) {
    return nullptr;
  }
  const char* at = text + 12;
  for (size_t i = 0; i < kMetricCount && at != nullptr; ++i) {
    at = Value(at, &(*values)[i]);
  }
  if (at == nullptr) {
    return nullptr;
  }
  if (at[0] == '\r' && at[1] == '\n') {
    at += 2;
  } else if (at[0] == '\n') {
    at += 1;
  } else {
    return nullptr;  // a comment, or something odd
  }
  *secondOfDay = (hour % 12 + (after == kPm ? 12 : 0)) * 3600 + minute * 60 + second;
  return at;
}
