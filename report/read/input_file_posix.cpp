#include <fcntl.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <utility>

#include "report/read/input_file.h"

namespace {

// Every input stays open until it has been read, so a report of thousands of files may need
// more descriptors than the soft limit grants: up to the hard limit may be taken without asking.
bool RaiseDescriptorLimit() {
  rlimit limit{};
  if (getrlimit(RLIMIT_NOFILE, &limit) != 0 || limit.rlim_cur >= limit.rlim_max) {
    return false;
  }
  limit.rlim_cur = limit.rlim_max;
  return setrlimit(RLIMIT_NOFILE, &limit) == 0;
}

}  // namespace

bool InputFile::Open(const std::string& path) {
  Close();
  failure.clear();
  if (path == kStandardInput) {
    descriptor = STDIN_FILENO;
    owned = false;
  } else {
    descriptor = open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (descriptor < 0 && errno == EMFILE && RaiseDescriptorLimit()) {
      descriptor = open(path.c_str(), O_RDONLY | O_CLOEXEC);
    }
    if (descriptor < 0) {
      failure = std::strerror(errno);
      return false;
    }
    owned = true;
  }
  // A directory opens, and fails only at the first read: say so before anything is written.
  struct stat status {};
  if (fstat(descriptor, &status) == 0 && S_ISDIR(status.st_mode)) {
    failure = std::strerror(EISDIR);
    Close();
    return false;
  }
  return true;
}

size_t InputFile::Read(char* data, size_t size) {
  if (descriptor < 0 || size == 0 || !failure.empty()) {
    return 0;
  }
  for (;;) {
    ssize_t got = read(descriptor, data, size);
    if (got >= 0) {
      return static_cast<size_t>(got);
    }
    if (errno != EINTR) {
      failure = std::strerror(errno);
      return 0;
    }
  }
}

void InputFile::Close() {
  if (owned && descriptor >= 0) {
    close(descriptor);
  }
  descriptor = -1;
  owned = false;
}
