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
  // following: the file is read as it grows (perfwatch-report --follow), so a 0 from readBytes
  // means that nothing more has come yet, not the end: what it needs of a character, or of the
  // first bytes that tell the encoding, it waits for until End.
  explicit LogText(ReadBytes readBytes, bool following = false)
      : read(std::move(readBytes)), follows(following) {}

  // Reads up to size bytes of text (size at least 4, the longest UTF-8 character) into data:
  // how many, at least one, or 0 at its end (following: 0 while nothing more has come).
  size_t Read(char* data, size_t size);
  // Following: the file has ended; what is left is read as at the end of a file.
  void End() { ended = true; }

 private:
  enum class Encoding { kUnknown, kBytes, kUtf16Le, kUtf16Be };

  size_t ReadUtf16(char* data, size_t size);
  char16_t Unit(size_t at) const;

  ReadBytes read;
  bool follows;
  Encoding encoding = Encoding::kUnknown;
  std::string raw;  // bytes of the file read and not yet handed on, from rawAt on
  size_t rawAt = 0;
  bool ended = false;
};
