#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <array>
#include <atomic>
#include <cerrno>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>

#include "report/export/output_file.h"

namespace {

FileIdentity IdentityOfStat(const struct stat& status) {
  return {static_cast<uint64_t>(status.st_dev), static_cast<uint64_t>(status.st_ino), ""};
}

// The directory of path and the name in it: "a/b.json" is "a" and "b.json", "b.json" is "." and
// "b.json".
std::pair<std::string, std::string> SplitPath(const std::string& path) {
  size_t slash = path.find_last_of('/');
  if (slash == std::string::npos) {
    return {".", path};
  }
  return {slash == 0 ? "/" : path.substr(0, slash), path.substr(slash + 1)};
}

// The file that path leads to through its links, so that an export replaces that file and not
// the link; path itself when it leads to no file.
std::string ResolvedPath(const std::string& path) {
  std::unique_ptr<char, void (*)(void*)> resolved(realpath(path.c_str(), nullptr), std::free);
  return resolved ? std::string(resolved.get()) : path;
}

// The signals that stop a report, and remove its temporary files first.
constexpr int kStopSignals[] = {SIGINT, SIGTERM, SIGHUP};

// The temporary files of the exports, for a stop signal to remove: a report stopped with Ctrl-C
// or by its CI job leaves nothing behind either. A handler takes a name out of its slot before it
// reads it, and so does the report before it frees it.
std::array<std::atomic<char*>, 8> temporaries{};

// Where set, the first stop signal only asks the following to end.
std::atomic<std::atomic<bool>*> deferredStop{nullptr};

void RemoveTemporariesAndStop(int signalNumber) {
  if (std::atomic<bool>* requested = deferredStop.exchange(nullptr); requested != nullptr) {
    requested->store(true);
    return;
  }
  for (std::atomic<char*>& temporary : temporaries) {
    if (char* name = temporary.exchange(nullptr); name != nullptr) {
      unlink(name);
    }
  }
  signal(signalNumber, SIG_DFL);
  raise(signalNumber);
}

void HandleStopSignals() {
  static const bool handled = [] {
    struct sigaction action {};
    action.sa_handler = RemoveTemporariesAndStop;
    sigemptyset(&action.sa_mask);
    for (int signalNumber : kStopSignals) {
      // A signal that the report was started to ignore (nohup, a background job) stays ignored.
      struct sigaction before {};
      if (sigaction(signalNumber, nullptr, &before) == 0 && before.sa_handler != SIG_IGN) {
        sigaction(signalNumber, &action, nullptr);
      }
    }
    return true;
  }();
  static_cast<void>(handled);
}

void Register(const std::string& temporary) {
  HandleStopSignals();
  char* name = strdup(temporary.c_str());
  for (std::atomic<char*>& slot : temporaries) {
    char* empty = nullptr;
    if (slot.compare_exchange_strong(empty, name)) {
      return;
    }
  }
  std::free(name);
}

// Forgets temporary before it is renamed or removed, so that a signal does not remove the file
// that has taken its name meanwhile.
void Unregister(const std::string& temporary) {
  for (std::atomic<char*>& slot : temporaries) {
    char* name = slot.load();
    if (name != nullptr && temporary == name && slot.compare_exchange_strong(name, nullptr)) {
      std::free(name);
      return;
    }
  }
}

}  // namespace

std::optional<FileIdentity> IdentityOf(const std::string& path) {
  struct stat status {};
  if (stat(path.c_str(), &status) == 0) {
    // A device is written as it is, and nothing in it is replaced: /dev/null may take two.
    if (S_ISCHR(status.st_mode)) {
      return std::nullopt;
    }
    return IdentityOfStat(status);
  }
  auto [directory, name] = SplitPath(path);
  if (stat(directory.c_str(), &status) != 0) {
    return std::nullopt;
  }
  FileIdentity identity = IdentityOfStat(status);
  identity.name = name;
  return identity;
}

std::optional<FileIdentity> StandardInputIdentity() {
  struct stat status {};
  if (fstat(STDIN_FILENO, &status) != 0 || !S_ISREG(status.st_mode)) {
    return std::nullopt;
  }
  return IdentityOfStat(status);
}

std::optional<FileIdentity> StandardOutputIdentity() {
  struct stat status {};
  if (fstat(STDOUT_FILENO, &status) != 0 || S_ISCHR(status.st_mode)) {
    return std::nullopt;
  }
  return IdentityOfStat(status);
}

bool NamesStandardOutput(const std::string& path) {
  // Each leads to the descriptor itself: a file renamed over what it leads to would replace what
  // standard output has written.
  return path == "/dev/stdout" || path == "/dev/fd/1" || path == "/proc/self/fd/1";
}

ExportStream OpenExportStream(const std::string& path) {
  ExportStream opened;
  struct stat status {};
  bool exists = stat(path.c_str(), &status) == 0;
  if (exists && (S_ISCHR(status.st_mode) || S_ISFIFO(status.st_mode))) {
    opened.file = std::fopen(path.c_str(), "wb");
    if (opened.file == nullptr) {
      opened.failure = std::strerror(errno);
    }
    return opened;
  }
  if (exists && S_ISDIR(status.st_mode)) {
    opened.failure = std::strerror(EISDIR);
    return opened;
  }
  // The file is replaced only at the end: whether it may be written is asked now.
  if (exists && faccessat(AT_FDCWD, path.c_str(), W_OK, AT_EACCESS) != 0) {
    opened.failure = std::strerror(errno);
    return opened;
  }
  opened.target = ResolvedPath(path);
  auto [directory, name] = SplitPath(opened.target);
  for (int serial = 0;; ++serial) {
    std::string temporary =
        directory + "/." + name + "." + std::to_string(getpid()) + "-" + std::to_string(serial);
    // A stop signal waits from the file's creation until it is registered: one that came in
    // between would leave the file behind.
    sigset_t stops;
    sigset_t before;
    sigemptyset(&stops);
    for (int signalNumber : kStopSignals) {
      sigaddset(&stops, signalNumber);
    }
    pthread_sigmask(SIG_BLOCK, &stops, &before);
    int fd = open(temporary.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
    const int openError = errno;
    if (fd >= 0) {
      Register(temporary);
    }
    pthread_sigmask(SIG_SETMASK, &before, nullptr);
    if (fd < 0) {
      if (openError == EEXIST && serial < 100) {
        continue;
      }
      opened.failure = std::strerror(openError);
      return opened;
    }
    // The file that it replaces keeps its permissions.
    if (exists) {
      fchmod(fd, status.st_mode & 07777);
    }
    opened.file = fdopen(fd, "wb");
    if (opened.file == nullptr) {
      opened.failure = std::strerror(errno);
      close(fd);
      RemoveExport(temporary);
      return opened;
    }
    opened.temporary = temporary;
    return opened;
  }
}

std::string RenameExport(const std::string& temporary, const std::string& target) {
  Unregister(temporary);
  if (std::rename(temporary.c_str(), target.c_str()) != 0) {
    return std::strerror(errno);
  }
  return "";
}

void RemoveExport(const std::string& temporary) {
  Unregister(temporary);
  unlink(temporary.c_str());
}

void DeferStopSignals(std::atomic<bool>* requested) {
  deferredStop.store(requested);
  HandleStopSignals();
}
