#include "report/read/log_line.h"

#include <cstring>

#include "log/log_format.h"

namespace {

// The header without its line break.
constexpr std::string_view kHeaderText(kLogHeader, sizeof kLogHeader - 3);
constexpr std::string_view kByteOrderMark = "\xEF\xBB\xBF";

enum class Field {
  kPlain,   // as it stands, up to the next comma
  kQuoted,  // quoted, and unquoted into the scratch text
  kOpen     // opens a quote that the text does not close: taken as it stands
};

// Takes one field from text at *at, up to the comma that ends it or the end of the text, and
// moves *at past that comma (or to npos at the end).
Field NextField(std::string_view text, size_t* at, std::string_view* field, std::string& scratch) {
  size_t start = *at;
  bool quoted = start < text.size() && text[start] == '"';
  bool open = false;
  if (quoted) {
    scratch.clear();
    for (size_t i = start + 1;;) {
      size_t quote = text.find('"', i);
      if (quote == std::string_view::npos) {
        open = true;
        break;
      }
      scratch.append(text.substr(i, quote - i));
      if (quote + 1 < text.size() && text[quote + 1] == '"') {
        scratch += '"';
        i = quote + 2;
      } else if (quote + 1 == text.size() || text[quote + 1] == ',') {
        *field = scratch;
        *at = quote + 1 == text.size() ? std::string_view::npos : quote + 2;
        return Field::kQuoted;
      } else {
        break;  // text after the closing quote: not RFC 4180, so taken as it stands
      }
    }
  }
  size_t comma = text.find(',', start);
  if (comma == std::string_view::npos) {
    *field = text.substr(start);
    *at = std::string_view::npos;
  } else {
    *field = text.substr(start, comma - start);
    *at = comma + 1;
  }
  return open ? Field::kOpen : Field::kPlain;
}

// A value as the recorder writes it: the digits of a whole number from 0 to 2^63 - 1, or nothing
// for an empty field. A sign, a space or anything else makes the field no value.
bool ParseValue(std::string_view field, std::optional<int64_t>* value) {
  if (field.empty()) {
    value->reset();
    return true;
  }
  if (field.size() > 19) {
    return false;
  }
  uint64_t magnitude = 0;
  for (char c : field) {
    if (c < '0' || c > '9') {
      return false;
    }
    magnitude = magnitude * 10 + static_cast<uint64_t>(c - '0');
  }
  // Nineteen digits fit 64 unsigned bits; the signed range ends one sooner.
  if (magnitude > static_cast<uint64_t>(INT64_MAX)) {
    return false;
  }
  *value = static_cast<int64_t>(magnitude);
  return true;
}

bool IsBlank(std::string_view text) {
  return text.find_first_not_of(',') == std::string_view::npos;
}

bool IsHeader(std::string_view text) {
  if (text.substr(0, kByteOrderMark.size()) == kByteOrderMark) {
    text.remove_prefix(kByteOrderMark.size());
  }
  size_t end = text.find_last_not_of(',');
  return end != std::string_view::npos && text.substr(0, end + 1) == kHeaderText;
}

bool IsPrefixOf(std::string_view text, std::string_view whole) {
  return text.size() <= whole.size() && whole.substr(0, text.size()) == text;
}

// What a last line that the writer did not finish may end in: the beginning of the header, of
// the time or of a value. Anything else there is no log line.
bool CouldStartHeader(std::string_view text) {
  if (IsPrefixOf(text, kByteOrderMark)) {
    return true;
  }
  if (text.substr(0, kByteOrderMark.size()) == kByteOrderMark) {
    text.remove_prefix(kByteOrderMark.size());
  }
  return IsPrefixOf(text, kHeaderText);
}

bool CouldStartTime(std::string_view text) {
  // 9 is a digit, X the A or P of AM or PM: the two shapes that ParseTimeText takes, each also
  // without its suffix.
  for (std::string_view shape : {"9:99:99 XM", "99:99:99 XM"}) {
    if (text.size() > shape.size()) {
      continue;
    }
    bool fits = true;
    for (size_t i = 0; i < text.size() && fits; ++i) {
      char c = text[i];
      switch (shape[i]) {
        case '9':
          fits = c >= '0' && c <= '9';
          break;
        case 'X':
          fits = c == 'A' || c == 'a' || c == 'P' || c == 'p';
          break;
        case 'M':
          fits = c == 'M' || c == 'm';
          break;
        default:
          fits = c == shape[i];
      }
    }
    if (fits) {
      return true;
    }
  }
  return false;
}

bool CouldStartValue(std::string_view field) {
  if (!field.empty() && field[0] == '"') {
    field.remove_prefix(1);  // a spreadsheet's quote, not yet closed
  }
  return field.size() <= 19 && field.find_first_not_of("0123456789") == std::string_view::npos;
}

}  // namespace

LogLineKind ParseLogLine(std::string_view text, bool terminated, LogLine* line) {
  // CR CR LF too: what a copy through a text mode on Windows makes of CR LF.
  while (!text.empty() && text.back() == '\r') {
    text.remove_suffix(1);
  }
  if (IsBlank(text)) {
    return terminated ? LogLineKind::kBlank : LogLineKind::kCut;
  }
  // The recorder writes a carriage return only at a line's end: one inside is a file whose lines
  // end in CR alone, or no log at all.
  if (text.find('\r') != std::string_view::npos) {
    return LogLineKind::kInvalid;
  }
  if (text[0] == 'T' || text[0] == '\xEF') {
    if (IsHeader(text)) {
      return terminated ? LogLineKind::kHeader : LogLineKind::kCut;
    }
    if (!terminated && CouldStartHeader(text)) {
      return LogLineKind::kCut;
    }
  }

  std::string scratch;
  std::string_view field;
  size_t at = 0;
  NextField(text, &at, &field, scratch);
  if (at == std::string_view::npos) {
    return !terminated && CouldStartTime(field) ? LogLineKind::kCut : LogLineKind::kInvalid;
  }
  if (!ParseTimeText(field.data(), field.size(), &line->time)) {
    return LogLineKind::kInvalid;
  }
  for (size_t i = 0; i < kMetricCount; ++i) {
    if (at == std::string_view::npos) {
      return terminated ? LogLineKind::kInvalid : LogLineKind::kCut;
    }
    NextField(text, &at, &field, scratch);
    if (!ParseValue(field, &line->values[i])) {
      return !terminated && at == std::string_view::npos && CouldStartValue(field)
                 ? LogLineKind::kCut
                 : LogLineKind::kInvalid;
    }
  }
  line->comment.clear();
  if (at == std::string_view::npos) {
    // No comma after TREADS: a line of four fields is whole only where it ended in a line break.
    return terminated ? LogLineKind::kSample : LogLineKind::kCut;
  }
  // The comment: the fields that are left, joined again with the commas between them.
  size_t kept = 0;
  for (bool first = true; at != std::string_view::npos; first = false) {
    if (NextField(text, &at, &field, scratch) == Field::kOpen && !terminated) {
      return LogLineKind::kCut;  // the line ends inside the quote
    }
    if (!first) {
      line->comment += ',';
    }
    line->comment.append(field);
    if (!field.empty()) {
      kept = line->comment.size();
    }
  }
  line->comment.resize(kept);
  return LogLineKind::kSample;
}

const char* ParseCommonLogLine(const char* text, LogLine* line) {
  int second = 0;
  std::array<MetricValue, kMetricCount> values;
  const char* next = ReadCommonLine(text, &second, &values);
  if (next == nullptr) {
    return nullptr;
  }
  line->time = {second / 3600, second / 60 % 60, second % 60};
  for (size_t i = 0; i < kMetricCount; ++i) {
    line->values[i] = values[i];
  }
  line->comment.clear();
  return next;
}
