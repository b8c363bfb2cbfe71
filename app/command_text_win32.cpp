#include <windows.h>

#include "app/command_text.h"

size_t CutCommandTextLength(const char* text, size_t length, size_t limit) {
  if (length <= limit) {
    return length;
  }
  // A machine set to use UTF-8 as its ANSI code page has no double-byte characters to ask
  // about, but sequences of up to four bytes.
  if (GetACP() == CP_UTF8) {
    return CutUtf8Length(text, length, limit);
  }
  // Counted from the start: a trail byte may have the value of a lead byte. In a single-byte
  // code page no byte leads, and the cut is at limit.
  size_t cut = 0;
  while (cut < limit) {
    size_t size = IsDBCSLeadByte(static_cast<BYTE>(text[cut])) ? 2 : 1;
    if (cut + size > limit) {
      break;
    }
    cut += size;
  }
  return cut;
}

size_t WatchedNameLength(const char* name, size_t length) {
  constexpr char kSuffix[] = ".exe";
  constexpr size_t kSuffixLength = sizeof kSuffix - 1;
  // ".exe" alone is a name, not a suffix.
  if (length <= kSuffixLength) {
    return length;
  }
  const char* end = name + length - kSuffixLength;
  for (size_t i = 0; i < kSuffixLength; ++i) {
    // ASCII letters only: the bytes of a double-byte character are never '.', and so never
    // start the suffix.
    char c = end[i] >= 'A' && end[i] <= 'Z' ? static_cast<char>(end[i] - 'A' + 'a') : end[i];
    if (c != kSuffix[i]) {
      return length;
    }
  }
  return length - kSuffixLength;
}
