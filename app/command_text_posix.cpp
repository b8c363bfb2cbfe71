#include "app/command_text.h"

size_t CutCommandTextLength(const char* text, size_t length, size_t limit) {
  return CutUtf8Length(text, length, limit);
}

// Wine's processes, for one, are called "name.exe" on Linux.
size_t WatchedNameLength(const char*, size_t length) { return length; }
