/*
 * Hands the caller the bytes a growing file has gained since the last call, on POSIX systems.
 * ReadNew opens the name when no handle is held, then polls a pipe or device, or reads a regular
 * file at offset with pread. Before a regular read it looks for a file that shrank, was rewritten
 * or lost its name to another, and then starts again from 0.
 */
#include <fcntl.h>
#include <poll.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <utility>

#include "report/read/followed_file.h"

FollowedFile::FollowedFile(std::string name, int64_t from) : path(std::move(name)), offset(from) {}

FollowedFile::~FollowedFile() { Close(); }

void FollowedFile::Close() {
  if (handle >= 0 && handle != STDIN_FILENO) {
    close(static_cast<int>(handle));
  }
  handle = -1;
}

bool FollowedFile::Open() {
  const int fd = path == "-" ? STDIN_FILENO : open(path.c_str(), O_RDONLY | O_CLOEXEC);
  // A name that does not exist yet sets no failure, so the next ReadNew tries to open it again.
  missing = fd < 0 && errno == ENOENT;
  if (fd < 0) {
    if (!missing) {
      failure = std::strerror(errno);
    }
    return false;
  }
  struct stat status {};
  if (fstat(fd, &status) != 0 || S_ISDIR(status.st_mode)) {
    failure = std::strerror(S_ISDIR(status.st_mode) ? EISDIR : errno);
    if (fd != STDIN_FILENO) {
      close(fd);
    }
    return false;
  }
  handle = fd;
  stream = !S_ISREG(status.st_mode);
  device = static_cast<uint64_t>(status.st_dev);
  inode = static_cast<uint64_t>(status.st_ino);
  return true;
}

size_t FollowedFile::ReadNew(char* data, size_t size) {
  if (!failure.empty() || ended || (handle < 0 && !Open())) {
    return 0;
  }
  const int fd = static_cast<int>(handle);
  if (stream) {
    // Nothing waits here: the caller pauses between looks.
    pollfd ready{fd, POLLIN, 0};
    if (poll(&ready, 1, 0) <= 0) {
      return 0;
    }
    const ssize_t got = read(fd, data, size);
    if (got < 0 && errno != EINTR && errno != EAGAIN) {
      failure = std::strerror(errno);
    }
    // Only a read of 0 bytes ends the stream; an interrupted one leaves it open for the next call.
    ended = got == 0;
    return got > 0 ? static_cast<size_t>(got) : 0;
  }
  struct stat held {};
  struct stat named {};
  // With offset 500, a file now 200 bytes long was cut short; one regrown past 500 is told by its
  // bytes in StillThere.
  if ((fstat(fd, &held) == 0 && held.st_size < offset) || !StillThere()) {
    offset = 0;
    seen.clear();
    restarted = true;
  } else if (path != "-" && stat(path.c_str(), &named) == 0 &&
             (named.st_ino != held.st_ino || named.st_dev != held.st_dev)) {
    // What the old file holds beyond the offset is read first, then the new one.
    const ssize_t rest = pread(fd, data, size, offset);
    if (rest > 0) {
      offset += rest;
      Saw(data, static_cast<size_t>(rest));
      return static_cast<size_t>(rest);
    }
    Close();
    offset = 0;
    seen.clear();
    restarted = true;
    if (!Open()) {
      return 0;
    }
  }
  // handle and not fd, which is already closed when Open has just switched to the new file.
  const ssize_t got = pread(static_cast<int>(handle), data, size, offset);
  if (got < 0) {
    if (errno != EINTR) {
      failure = std::strerror(errno);
    }
    return 0;
  }
  offset += got;
  Saw(data, static_cast<size_t>(got));
  return static_cast<size_t>(got);
}

bool FollowedFile::StillThere() const {
  if (seen.empty()) {
    return true;
  }
  std::string there(seen.size(), '\0');
  // seen ends at offset: with offset 1000 and 64 bytes seen, the comparison starts at 936.
  const auto at = offset - static_cast<int64_t>(seen.size());
  const ssize_t got = pread(static_cast<int>(handle), there.data(), there.size(), at);
  // A read that fails here fails again at once, and says so there.
  return got < 0 || (static_cast<size_t>(got) == there.size() && there == seen);
}

bool FollowedFile::Restarted() { return std::exchange(restarted, false); }

std::optional<std::pair<uint64_t, uint64_t>> FollowedFile::Identity() const {
  if (handle < 0 || stream) {
    return std::nullopt;
  }
  return std::make_pair(device, inode);
}

// 0 also stands for a name that is missing or is no regular file.
int64_t FollowedFile::SizeOf(const std::string& path) {
  struct stat status {};
  return stat(path.c_str(), &status) == 0 && S_ISREG(status.st_mode)
             ? static_cast<int64_t>(status.st_size)
             : 0;
}
