#pragma once

#include <cstddef>
#include <functional>
#include <string>
#include <utility>

// Reads up to size bytes of a file into data: how many, at least one, or 0 at its end (or after
// a failure, which the source keeps).
using ReadBytes = std::function<size_t(char* data, size_t size)>;

// The text of a log as the reader takes it, from the bytes of its file: UTF-8 and Windows-1252
// as they stand, and UTF-16, little- or big-endian as its byte-order mark tells (what Windows
// PowerShell 5.1 writes with > and Out-File), as UTF-8. A byte-order mark at the start is
// dropped, of UTF-8 too. In UTF-16 an unpaired surrogate becomes U+FFFD, and an odd last byte
// is dropped.
class LogText {
 public:
  explicit LogText(ReadBytes readBytes) : read(std::move(readBytes)) {}

  // Reads up to size bytes of text (size at least 4, the longest UTF-8 character) into data:
  // how many, at least one, or 0 at its end.
  size_t Read(char* data, size_t size);

 private:
  enum class Encoding { kUnknown, kBytes, kUtf16Le, kUtf16Be };

  size_t ReadUtf16(char* data, size_t size);
  char16_t Unit(size_t at) const;

  ReadBytes read;
  Encoding encoding = Encoding::kUnknown;
  std::string raw;  // bytes of the file read and not yet handed on, from rawAt on
  size_t rawAt = 0;
  bool ended = false;
};
