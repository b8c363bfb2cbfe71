#pragma once

#include <algorithm>
#include <cstddef>
#include <string>

#include "report/read/log_text.h"

namespace testing_support {

// bytes read through LogText from a source that gives at most chunk bytes at a time, in reads of
// size bytes.
inline std::string TextOf(const std::string& bytes, size_t chunk, size_t size) {
  size_t at = 0;
  LogText text([&](char* data, size_t wanted) {
    size_t got = std::min({wanted, chunk, bytes.size() - at});
    std::copy(bytes.begin() + static_cast<std::ptrdiff_t>(at),
              bytes.begin() + static_cast<std::ptrdiff_t>(at + got), data);
    at += got;
    return got;
  });
  std::string out;
  std::string buffer(size, '\0');
  for (size_t got; (got = text.Read(buffer.data(), size)) > 0;) {
    out.append(buffer, 0, got);
  }
  return out;
}

// bytes read through a LogText that follows a file which grows by chunk bytes between reads
// (perfwatch-report --follow), in reads of size bytes, each look taking all there is until
// nothing more has come, and then the file's end.
inline std::string FollowedTextOf(const std::string& bytes, size_t chunk, size_t size) {
  size_t at = 0;
  size_t written = 0;
  LogText text(
      [&](char* data, size_t wanted) {
        size_t got = std::min(wanted, written - at);
        std::copy(bytes.begin() + static_cast<std::ptrdiff_t>(at),
                  bytes.begin() + static_cast<std::ptrdiff_t>(at + got), data);
        at += got;
        return got;
      },
      true);
  std::string out;
  std::string buffer(size, '\0');
  auto drain = [&] {
    for (size_t got; (got = text.Read(buffer.data(), buffer.size())) > 0;) {
      out.append(buffer, 0, got);
    }
  };
  while (written < bytes.size()) {
    written = std::min(bytes.size(), written + chunk);
    drain();
  }
  text.End();
  drain();
  return out;
}

}  // namespace testing_support
