#include "report/text_encoding.h"

#include <algorithm>
#include <cstdint>
#include <iterator>
#include <utility>

namespace {

// Windows-1252 from 0x80 to 0x9F; 0 where the code page defines no character.
constexpr char16_t kWindows1252High[32] = {
    0x20AC, 0,      0x201A, 0x0192, 0x201E, 0x2026, 0x2020, 0x2021, 0x02C6, 0x2030, 0x0160,
    0x2039, 0x0152, 0,      0x017D, 0,      0,      0x2018, 0x2019, 0x201C, 0x201D, 0x2022,
    0x2013, 0x2014, 0x02DC, 0x2122, 0x0161, 0x203A, 0x0153, 0,      0x017E, 0x0178};

constexpr char32_t kReplacement = 0xFFFD;

bool IsControl(char32_t c) { return c < 0x20 || (c >= 0x7F && c <= 0x9F); }

// The embeddings, overrides and isolates of Unicode's bidirectional algorithm: one of them in a
// label would turn the figures written after it around, "worg" into "grow".
bool IsBidiControl(char32_t c) {
  return (c >= 0x202A && c <= 0x202E) || (c >= 0x2066 && c <= 0x2069);
}

bool IsContinuation(unsigned char byte) { return (byte & 0xC0) == 0x80; }

// The length of the UTF-8 sequence at text[at], with its code point; 0 when it is not valid.
size_t DecodeUtf8(std::string_view text, size_t at, char32_t* codePoint) {
  auto byte = [&](size_t i) { return static_cast<unsigned char>(text[at + i]); };
  unsigned char lead = byte(0);
  size_t length;
  char32_t value;
  char32_t least;
  if (lead < 0x80) {
    *codePoint = lead;
    return 1;
  } else if (lead >= 0xC2 && lead <= 0xDF) {
    length = 2, value = lead & 0x1Fu, least = 0x80;
  } else if (lead >= 0xE0 && lead <= 0xEF) {
    length = 3, value = lead & 0x0Fu, least = 0x800;
  } else if (lead >= 0xF0 && lead <= 0xF4) {
    length = 4, value = lead & 0x07u, least = 0x10000;
  } else {
    return 0;
  }
  if (text.size() - at < length) {
    return 0;
  }
  for (size_t i = 1; i < length; ++i) {
    if (!IsContinuation(byte(i))) {
      return 0;
    }
    value = value << 6 | (byte(i) & 0x3Fu);
  }
  if (value < least || value > 0x10FFFF || (value >= 0xD800 && value <= 0xDFFF)) {
    return 0;
  }
  *codePoint = value;
  return length;
}

void AppendUtf8(char32_t c, std::string& out) {
  char bytes[4];
  out.append(bytes, PutUtf8(c, bytes));
}

// Where the table of East Asian Width (Unicode's annex 11) has W or F: Hangul, the CJK scripts
// and their punctuation, fullwidth forms, and the emoji blocks. Sorted, for a binary search.
struct Range {
  char32_t first;
  char32_t last;
};
constexpr Range kWide[] = {
    {0x1100, 0x115F},   {0x231A, 0x231B},   {0x2329, 0x232A},   {0x23E9, 0x23EC},
    {0x23F0, 0x23F0},   {0x23F3, 0x23F3},   {0x25FD, 0x25FE},   {0x2614, 0x2615},
    {0x2648, 0x2653},   {0x267F, 0x267F},   {0x2693, 0x2693},   {0x26A1, 0x26A1},
    {0x26AA, 0x26AB},   {0x26BD, 0x26BE},   {0x26C4, 0x26C5},   {0x26CE, 0x26CE},
    {0x26D4, 0x26D4},   {0x26EA, 0x26EA},   {0x26F2, 0x26F3},   {0x26F5, 0x26F5},
    {0x26FA, 0x26FA},   {0x26FD, 0x26FD},   {0x2705, 0x2705},   {0x270A, 0x270B},
    {0x2728, 0x2728},   {0x274C, 0x274C},   {0x274E, 0x274E},   {0x2753, 0x2755},
    {0x2757, 0x2757},   {0x2795, 0x2797},   {0x27B0, 0x27B0},   {0x27BF, 0x27BF},
    {0x2B1B, 0x2B1C},   {0x2B50, 0x2B50},   {0x2B55, 0x2B55},   {0x2E80, 0x303E},
    {0x3041, 0x33FF},   {0x3400, 0x4DBF},   {0x4E00, 0x9FFF},   {0xA000, 0xA4CF},
    {0xA960, 0xA97F},   {0xAC00, 0xD7A3},   {0xF900, 0xFAFF},   {0xFE10, 0xFE19},
    {0xFE30, 0xFE6F},   {0xFF00, 0xFF60},   {0xFFE0, 0xFFE6},   {0x16FE0, 0x18CFF},
    {0x1AFF0, 0x1B2FF}, {0x1F004, 0x1F004}, {0x1F0CF, 0x1F0CF}, {0x1F18E, 0x1F18E},
    {0x1F191, 0x1F19A}, {0x1F200, 0x1F251}, {0x1F300, 0x1F64F}, {0x1F680, 0x1F6FF},
    {0x1F7E0, 0x1F7EB}, {0x1F90C, 0x1F9FF}, {0x1FA70, 0x1FAFF}, {0x20000, 0x3FFFD},
};

// Columns of one code point; see DisplayWidth.
size_t CharacterWidth(char32_t c) {
  if (c < 0x300) {
    return 1;
  }
  if (c <= 0x36F) {
    return 0;  // the combining diacritical marks: an accent sits on the letter before it
  }
  const Range* end = std::end(kWide);
  const Range* range = std::lower_bound(std::begin(kWide), end, c,
                                        [](const Range& r, char32_t v) { return r.last < v; });
  return range != end && range->first <= c ? 2 : 1;
}

bool IsValidUtf8(std::string_view text) {
  char32_t ignored;
  for (size_t at = 0; at < text.size();) {
    size_t length = DecodeUtf8(text, at, &ignored);
    if (length == 0) {
      return false;
    }
    at += length;
  }
  return true;
}

}  // namespace

std::string ToUtf8Text(std::string_view bytes) {
  std::string out;
  out.reserve(bytes.size());
  if (IsValidUtf8(bytes)) {
    char32_t c = 0;
    for (size_t at = 0; at < bytes.size();) {
      size_t length = DecodeUtf8(bytes, at, &c);
      if (IsControl(c) || IsBidiControl(c)) {
        AppendUtf8(kReplacement, out);
      } else {
        out.append(bytes.substr(at, length));
      }
      at += length;
    }
    return out;
  }
  for (char byte : bytes) {
    auto b = static_cast<unsigned char>(byte);
    char32_t c = b >= 0x80 && b <= 0x9F ? kWindows1252High[b - 0x80u] : b;
    AppendUtf8(c == 0 || IsControl(c) ? kReplacement : c, out);
  }
  return out;
}

std::string ToAsciiText(std::string_view utf8) {
  std::string out;
  out.reserve(utf8.size());
  for (char byte : utf8) {
    auto b = static_cast<unsigned char>(byte);
    if (b < 0x80) {
      out += byte;
    } else if (!IsContinuation(b)) {
      out += '?';
    }
  }
  return out;
}

size_t DisplayWidth(std::string_view utf8) {
  size_t width = 0;
  for (size_t at = 0; at < utf8.size();) {
    char32_t c = kReplacement;
    size_t length = std::max<size_t>(DecodeUtf8(utf8, at, &c), 1);
    width += CharacterWidth(c);
    at += length;
  }
  return width;
}

std::string_view FirstColumns(std::string_view utf8, size_t columns) {
  size_t width = 0;
  size_t at = 0;
  while (at < utf8.size()) {
    char32_t c = kReplacement;
    size_t length = std::max<size_t>(DecodeUtf8(utf8, at, &c), 1);
    width += CharacterWidth(c);
    if (width > columns) {
      break;
    }
    at += length;
  }
  return utf8.substr(0, at);
}

std::u16string Utf8ToUtf16(std::string_view utf8) {
  std::u16string out;
  out.reserve(utf8.size());
  for (size_t at = 0; at < utf8.size();) {
    char32_t c = 0;
    size_t length = DecodeUtf8(utf8, at, &c);
    if (length == 0) {
      c = kReplacement;
      length = 1;
    }
    if (c >= 0x10000) {
      out += static_cast<char16_t>(0xD800 + ((c - 0x10000) >> 10));
      out += static_cast<char16_t>(0xDC00 + ((c - 0x10000) & 0x3FF));
    } else {
      out += static_cast<char16_t>(c);
    }
    at += length;
  }
  return out;
}

std::string Utf16ToUtf8(std::u16string_view utf16) {
  std::string out;
  out.reserve(utf16.size());
  for (size_t at = 0; at < utf16.size(); ++at) {
    char32_t c = utf16[at];
    if (c >= 0xD800 && c <= 0xDBFF && at + 1 < utf16.size() && utf16[at + 1] >= 0xDC00 &&
        utf16[at + 1] <= 0xDFFF) {
      c = 0x10000 + ((c - 0xD800) << 10) + (utf16[at + 1] - 0xDC00u);
      ++at;
    } else if (c >= 0xD800 && c <= 0xDFFF) {
      c = kReplacement;
    }
    AppendUtf8(c, out);
  }
  return out;
}

FileName NameOf(std::string path) {
  std::string shown = ToUtf8Text(path);
  return {std::move(path), std::move(shown)};
}
