#include "report/read/log_text.h"

#include <algorithm>
#include <cstring>
#include <string_view>

#include "report/text_encoding.h"

namespace {

constexpr std::string_view kUtf8Mark = "\xEF\xBB\xBF";
constexpr std::string_view kUtf16LeMark = "\xFF\xFE";
constexpr std::string_view kUtf16BeMark = "\xFE\xFF";
constexpr char32_t kReplacement = 0xFFFD;

bool IsHighSurrogate(char32_t unit) { return unit >= 0xD800 && unit <= 0xDBFF; }
bool IsLowSurrogate(char32_t unit) { return unit >= 0xDC00 && unit <= 0xDFFF; }

}  // namespace

size_t LogText::Read(char* data, size_t size) {
  if (encoding == Encoding::kUnknown) {
    // The first three bytes tell, where the file has them.
    while (raw.size() < kUtf8Mark.size() && !ended) {
      char first[3];
      size_t got = read(first, kUtf8Mark.size() - raw.size());
      raw.append(first, got);
      if (got == 0 && follows) {
        return 0;  // the bytes that tell are still to come
      }
      ended = got == 0;
    }
    const std::string_view start = raw;
    if (start.substr(0, 2) == kUtf16LeMark || start.substr(0, 2) == kUtf16BeMark) {
      encoding = start[0] == kUtf16LeMark[0] ? Encoding::kUtf16Le : Encoding::kUtf16Be;
      rawAt = 2;
    } else {
      encoding = Encoding::kBytes;
      rawAt = start.substr(0, kUtf8Mark.size()) == kUtf8Mark ? kUtf8Mark.size() : 0;
    }
  }
  if (encoding != Encoding::kBytes) {
    return ReadUtf16(data, size);
  }
  if (rawAt < raw.size()) {
    size_t given = std::min(size, raw.size() - rawAt);
    std::memcpy(data, raw.data() + rawAt, given);
    rawAt += given;
    return given;
  }
  return ended ? 0 : read(data, size);
}

char16_t LogText::Unit(size_t at) const {
  auto first = static_cast<unsigned char>(raw[at]);
  auto second = static_cast<unsigned char>(raw[at + 1]);
  return static_cast<char16_t>(encoding == Encoding::kUtf16Le ? second << 8 | first
                                                              : first << 8 | second);
}

size_t LogText::ReadUtf16(char* data, size_t size) {
  size_t out = 0;
  for (;;) {
    while (raw.size() - rawAt >= 2) {
      char32_t c = Unit(rawAt);
      size_t used = 2;
      if (IsHighSurrogate(c)) {
        if (raw.size() - rawAt < 4 && !ended) {
          break;  // its pair is still to be read
        }
        char32_t low = raw.size() - rawAt >= 4 ? Unit(rawAt + 2) : 0;
        if (IsLowSurrogate(low)) {
          c = 0x10000 + ((c - 0xD800) << 10) + (low - 0xDC00);
          used = 4;
        } else {
          c = kReplacement;
        }
      } else if (IsLowSurrogate(c)) {
        c = kReplacement;
      }
      if (out + Utf8Length(c) > size) {
        return out;
      }
      out += PutUtf8(c, data + out);
      rawAt += used;
    }
    if (out > 0 || ended) {
      return out;
    }
    raw.erase(0, rawAt);
    rawAt = 0;
    size_t kept = raw.size();
    raw.resize(kept + size);
    size_t got = read(&raw[kept], size);
    raw.resize(kept + got);
    if (got == 0 && follows) {
      return 0;
    }
    ended = got == 0;
  }
}
