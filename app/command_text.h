#pragma once

#include <cstddef>

// The text of the command line as the platform hands it over: UTF-8 on Linux, the ANSI code page
// of the machine on Windows. Implemented by the platforms: command_text_posix.cpp,
// command_text_win32.cpp.

// How many of the length bytes at text to keep so that at most limit bytes remain and no
// character of the platform's text is split: no UTF-8 sequence on Linux, no double-byte
// character of the ANSI code page on Windows. Never fails.
size_t CutCommandTextLength(const char* text, size_t length, size_t limit);

// How many of the length bytes of a process name given on the command line name the process's
// counter instance: on Windows all but a final ".exe", in any case, which the counter service
// leaves out of its instance names; on Linux all, since programs there may be named so. Never
// fails.
size_t WatchedNameLength(const char* name, size_t length);

// CutCommandTextLength for UTF-8 text: backs off over continuation bytes.
inline size_t CutUtf8Length(const char* text, size_t length, size_t limit) {
  if (length <= limit) {
    return length;
  }
  size_t cut = limit;
  while (cut > 0 && (static_cast<unsigned char>(text[cut]) & 0xC0u) == 0x80u) {
    --cut;
  }
  return cut;
}
