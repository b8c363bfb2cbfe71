#include "report/text_encoding.h"

#include <cstdint>

namespace {

// Windows-1252 from 0x80 to 0x9F; 0 where the code page defines no character.
constexpr char16_t kWindows1252High[32] = {
    0x20AC, 0,      0x201A, 0x0192, 0x201E, 0x2026, 0x2020, 0x2021, 0x02C6, 0x2030, 0x0160,
    0x2039, 0x0152, 0,      0x017D, 0,      0,      0x2018, 0x2019, 0x201C, 0x201D, 0x2022,
    0x2013, 0x2014, 0x02DC, 0x2122, 0x0161, 0x203A, 0x0153, 0,      0x017E, 0x0178};

constexpr char32_t kReplacement = 0xFFFD;

bool IsControl(char32_t c) { return c < 0x20 || (c >= 0x7F && c <= 0x9F); }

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
  if (c < 0x80) {
    out += static_cast<char>(c);
  } else if (c < 0x800) {
    out += static_cast<char>(0xC0 | c >> 6);
    out += static_cast<char>(0x80 | (c & 0x3F));
  } else if (c < 0x10000) {
    out += static_cast<char>(0xE0 | c >> 12);
    out += static_cast<char>(0x80 | (c >> 6 & 0x3F));
    out += static_cast<char>(0x80 | (c & 0x3F));
  } else {
    out += static_cast<char>(0xF0 | c >> 18);
    out += static_cast<char>(0x80 | (c >> 12 & 0x3F));
    out += static_cast<char>(0x80 | (c >> 6 & 0x3F));
    out += static_cast<char>(0x80 | (c & 0x3F));
  }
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
      if (IsControl(c)) {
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

size_t CodePointCount(std::string_view utf8) {
  size_t count = 0;
  for (char byte : utf8) {
    if (!IsContinuation(static_cast<unsigned char>(byte))) {
      ++count;
    }
  }
  return count;
}

std::string_view FirstCodePoints(std::string_view utf8, size_t count) {
  size_t at = 0;
  for (size_t seen = 0; at < utf8.size(); ++at) {
    if (!IsContinuation(static_cast<unsigned char>(utf8[at])) && seen++ == count) {
      break;
    }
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
