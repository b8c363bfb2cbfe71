#include "report/read/followed_file.h"

#include <algorithm>

namespace {

// The bytes before the offset that are checked at each read: more than a log line's date and
// figures, so that a file written again after it was truncated is told from the one read.
constexpr size_t kSeenBytes = 64;

}  // namespace

void FollowedFile::Saw(const char* data, size_t size) {
  if (size >= kSeenBytes) {
    seen.assign(data + size - kSeenBytes, kSeenBytes);
    return;
  }
  seen.append(data, size);
  if (seen.size() > kSeenBytes) {
    seen.erase(0, seen.size() - kSeenBytes);
  }
}
