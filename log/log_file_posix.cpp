#include <fcntl.h>
#include <limits.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "log/log_file.h"

struct LogFile {
  int fd;      // written through
  int lockFd;  // holds the lock; the same as fd, or the descriptor the file was created through
  off_t end;   // everything up to here is whole lines; appends go here
};

namespace {

void SetFailure(char (&failure)[kFailureTextSize], const char* reason) {
  std::snprintf(failure, sizeof failure, "%s", reason);
}

bool WriteAllAt(int fd, const char* data, size_t size, off_t at) {
  while (size > 0) {
    ssize_t written = pwrite(fd, data, size, at);
    if (written < 0 && errno == EINTR) {
      continue;
    }
    if (written <= 0) {
      if (written == 0) {
        errno = EIO;
      }
      return false;
    }
    data += written;
    size -= static_cast<size_t>(written);
    at += written;
  }
  return true;
}

// Another perfwatch holds its log with the same lock, so a second run in one directory is
// refused here; readers are not affected.
bool LockExclusively(int fd, char (&failure)[kFailureTextSize]) {
  while (flock(fd, LOCK_EX | LOCK_NB) != 0) {
    if (errno == EINTR) {
      continue;
    }
    SetFailure(failure, errno == EWOULDBLOCK ? "the file is held by another perfwatch run"
                                             : std::strerror(errno));
    return false;
  }
  return true;
}

// The directory part of name, "." when it has none.
bool DirectoryOf(const char* name, char (&directory)[PATH_MAX]) {
  const char* slash = std::strrchr(name, '/');
  if (slash == nullptr) {
    std::strcpy(directory, ".");
    return true;
  }
  size_t length = slash == name ? 1 : static_cast<size_t>(slash - name);
  if (length >= sizeof directory) {
    errno = ENAMETOOLONG;
    return false;
  }
  std::memcpy(directory, name, length);
  directory[length] = '\0';
  return true;
}

// Gives the unnamed file fd the name; fails with EEXIST where the name is taken.
bool NameUnnamedFile(int fd, const char* name) {
  char self[64];
  std::snprintf(self, sizeof self, "/proc/self/fd/%d", fd);
  if (linkat(AT_FDCWD, self, AT_FDCWD, name, AT_SYMLINK_FOLLOW) == 0) {
    return true;
  }
  if (errno != ENOENT) {
    return false;
  }
  // No /proc: this form needs CAP_DAC_READ_SEARCH, which root has.
  return linkat(fd, "", AT_FDCWD, name, AT_EMPTY_PATH) == 0;
}

// Opens name anew, when it is still the file open as fd. Writes through a descriptor of an
// unnamed file reach watchers of the directory under no name, so the log is written through
// one opened by its name.
int ReopenByName(int fd, const char* name) {
  struct stat created;
  struct stat named;
  int reopened = open(name, O_RDWR | O_CLOEXEC);
  if (reopened >= 0 && (fstat(fd, &created) != 0 || fstat(reopened, &named) != 0 ||
                        created.st_dev != named.st_dev || created.st_ino != named.st_ino)) {
    close(reopened);
    reopened = -1;
  }
  return reopened;
}

// Creates name holding firstBytes. The content is written into an unnamed file that gets its
// name only when complete, so a run that starts at the same moment never finds the file empty,
// and a failure leaves no file behind. Returns the descriptor that holds the lock, or -1.
int CreateComplete(const char* name, const char* firstBytes, size_t firstSize,
                   char (&failure)[kFailureTextSize]) {
  char directory[PATH_MAX];
  if (!DirectoryOf(name, directory)) {
    SetFailure(failure, std::strerror(errno));
    return -1;
  }
  int fd = open(directory, O_TMPFILE | O_RDWR | O_CLOEXEC, 0666);
  bool unnamed = fd >= 0;
  if (!unnamed && (errno == EOPNOTSUPP || errno == EISDIR || errno == EINVAL)) {
    // A file system without unnamed files: create in place, and lock before writing.
    fd = open(name, O_RDWR | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
  }
  if (fd < 0) {
    SetFailure(failure, std::strerror(errno));
    return -1;
  }
  if (!LockExclusively(fd, failure)) {
    close(fd);
    return -1;
  }
  if (!WriteAllAt(fd, firstBytes, firstSize, 0) || (unnamed && !NameUnnamedFile(fd, name))) {
    SetFailure(failure, std::strerror(errno));
    if (!unnamed) {
      unlink(name);
    }
    close(fd);
    return -1;
  }
  return fd;
}

}  // namespace

LogFileOpen OpenLogFile(const char* name, const char* firstBytes, size_t firstSize, LogFile** file,
                        char (&failure)[kFailureTextSize]) {
  *file = nullptr;
  LogFileOpen result = LogFileOpen::kOpened;
  int fd = open(name, O_RDWR | O_CLOEXEC);
  int lockFd = fd;
  if (fd >= 0) {
    if (!LockExclusively(fd, failure)) {
      close(fd);
      return LogFileOpen::kFailed;
    }
  } else if (errno == ENOENT) {
    lockFd = CreateComplete(name, firstBytes, firstSize, failure);
    if (lockFd < 0) {
      return LogFileOpen::kFailed;
    }
    fd = ReopenByName(lockFd, name);
    if (fd < 0) {
      fd = lockFd;
    }
    result = LogFileOpen::kCreated;
  } else {
    SetFailure(failure, std::strerror(errno));
    return LogFileOpen::kFailed;
  }

  struct stat status;
  LogFile* opened = nullptr;
  if (fstat(fd, &status) != 0 || !S_ISREG(status.st_mode)) {
    SetFailure(failure, "not a regular file");
  } else if ((opened = static_cast<LogFile*>(std::malloc(sizeof(LogFile)))) == nullptr) {
    SetFailure(failure, std::strerror(ENOMEM));
  }
  if (opened == nullptr) {
    if (lockFd != fd) {
      close(lockFd);
    }
    close(fd);
    return LogFileOpen::kFailed;
  }
  *opened = LogFile{fd, lockFd, status.st_size};
  *file = opened;
  return result;
}

int LastLogFileByte(LogFile* file) {
  unsigned char last = 0;
  if (file->end == 0 || pread(file->fd, &last, 1, file->end - 1) != 1) {
    return -1;
  }
  return last;
}

bool AppendToLogFile(LogFile* file, const char* data, size_t size,
                     char (&failure)[kFailureTextSize]) {
  if (WriteAllAt(file->fd, data, size, file->end)) {
    file->end += static_cast<off_t>(size);
    return true;
  }
  SetFailure(failure, std::strerror(errno));
  // Whatever part of the line made it in goes again, so the file ends with a whole line.
  while (ftruncate(file->fd, file->end) != 0 && errno == EINTR) {
  }
  return false;
}

void CloseLogFile(LogFile* file) {
  if (file->lockFd != file->fd) {
    close(file->lockFd);
  }
  close(file->fd);
  std::free(file);
}
