#pragma once

// Fixtures of the fault tests: file systems that misbehave on purpose, and a log held the way
// another run holds it. Linux only; some need root, and say so where they cannot be had.

#include <fcntl.h>
#include <signal.h>
#include <sys/file.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <string>
#include <thread>

#include "testing/temp_dir.h"

namespace testing_support {

// Waits up to 10 s for done to hold.
inline bool WaitUntil(const std::function<bool()>& done) {
  for (int i = 0; i < 1000; ++i) {
    if (done()) {
      return true;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  return done();
}

// A tmpfs of two pages, mounted for the life of the object.
class SmallFileSystem {
 public:
  explicit SmallFileSystem(const std::string& mountPoint) : where(mountPoint) {
    mkdir(where.c_str(), 0755);
    mounted = mount("tmpfs", where.c_str(), "tmpfs", 0, "size=8k") == 0;
    error = errno;
  }
  ~SmallFileSystem() {
    if (mounted) {
      umount2(where.c_str(), MNT_DETACH);
    }
  }
  SmallFileSystem(const SmallFileSystem&) = delete;
  SmallFileSystem& operator=(const SmallFileSystem&) = delete;

  bool Mounted() const { return mounted; }
  // Why the mount failed: an errno value.
  int MountError() const { return error; }

 private:
  std::string where;
  bool mounted = false;
  int error = 0;
};

// The directory where a test's log goes: a fresh one, or with fuse a bindfs view of one, a
// file system without unnamed files (O_TMPFILE). Ready() is false where it cannot be had.
class LogDirectory {
 public:
  explicit LogDirectory(bool onFuse) : fuse(onFuse), where(dir.path()) {
    if (!fuse) {
      return;
    }
    std::filesystem::create_directory(dir.File("files"));
    std::filesystem::create_directory(dir.File("view"));
    where = dir.path() / "view";
    mounted =
        std::system(
            ("bindfs " + dir.File("files") + " " + where.string() + " >/dev/null 2>&1").c_str()) ==
        0;
  }
  ~LogDirectory() {
    if (mounted) {
      std::system(("fusermount -uz " + where.string() + " >/dev/null 2>&1").c_str());
    }
  }
  LogDirectory(const LogDirectory&) = delete;
  LogDirectory& operator=(const LogDirectory&) = delete;

  bool Ready() const { return !fuse || mounted; }
  const std::filesystem::path& path() const { return where; }
  std::string File(const std::string& name) const { return (where / name).string(); }
  const char* What() const {
    return fuse ? "a FUSE mount (bindfs), without unnamed files" : "a file system of the machine";
  }

 private:
  TempDir dir;
  bool fuse;
  bool mounted = false;
  std::filesystem::path where;
};

// The file at path held the way another perfwatch run holds its log, and under a read lease,
// so that an open of it for writing waits until ReleaseLease. Held() is false where the file
// system grants no lease.
class HeldUnderLease {
 public:
  explicit HeldUnderLease(const std::string& path) : fd(open(path.c_str(), O_RDONLY)) {
    // The holder of a lease hears of an open that breaks it by SIGIO, which would end the test.
    savedHandler = signal(SIGIO, SIG_IGN);
    held = fd >= 0 && flock(fd, LOCK_EX | LOCK_NB) == 0 && fcntl(fd, F_SETLEASE, F_RDLCK) == 0;
  }
  ~HeldUnderLease() {
    if (fd >= 0) {
      close(fd);
    }
    signal(SIGIO, savedHandler);
  }
  HeldUnderLease(const HeldUnderLease&) = delete;
  HeldUnderLease& operator=(const HeldUnderLease&) = delete;

  bool Held() const { return held; }
  // Waits up to 10 s for an open that breaks the lease.
  bool WaitForBreak() {
    return WaitUntil([&] { return fcntl(fd, F_GETLEASE) == F_UNLCK; });
  }
  void ReleaseLease() { fcntl(fd, F_SETLEASE, F_UNLCK); }

 private:
  int fd;
  bool held = false;
  sighandler_t savedHandler;
};

}  // namespace testing_support
