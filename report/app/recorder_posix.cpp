#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <sstream>
#include <string>

#include "report/app/recorder.h"
#include "report/export/output_file.h"

namespace {

std::atomic<bool> stopRequested{false};

// perfwatch beside this program, or the bare name for the PATH.
std::string RecorderPath() {
  char self[4096];
  const ssize_t length = readlink("/proc/self/exe", self, sizeof self - 1);
  if (length > 0) {
    std::string path(self, static_cast<size_t>(length));
    path = path.substr(0, path.find_last_of('/') + 1) + "perfwatch";
    if (access(path.c_str(), X_OK) == 0) {
      return path;
    }
  }
  return "perfwatch";
}

}  // namespace

Recorder::~Recorder() {
  if (process > 0 && Running()) {
    Stop();
  }
}

bool Recorder::Start(const std::string& commandLine, std::string* failure) {
  const std::string path = RecorderPath();
  // A pipe closed at exec tells whether the exec worked: its errno comes through it otherwise.
  int report[2];
  if (pipe2(report, O_CLOEXEC) != 0) {
    *failure = std::strerror(errno);
    return false;
  }
  const pid_t child = fork();
  if (child < 0) {
    *failure = std::strerror(errno);
    close(report[0]);
    close(report[1]);
    return false;
  }
  if (child == 0) {
    sigset_t none;
    sigemptyset(&none);
    sigprocmask(SIG_SETMASK, &none, nullptr);
    signal(SIGINT, SIG_DFL);
    signal(SIGTERM, SIG_DFL);
    signal(SIGHUP, SIG_DFL);
    char* const argv[] = {const_cast<char*>(path.c_str()), const_cast<char*>(commandLine.c_str()),
                          nullptr};
    execvp(argv[0], argv);
    const int error = errno;
    ssize_t ignored = write(report[1], &error, sizeof error);
    static_cast<void>(ignored);
    _exit(127);
  }
  close(report[1]);
  int error = 0;
  const ssize_t got = read(report[0], &error, sizeof error);
  close(report[0]);
  process = child;
  if (got == static_cast<ssize_t>(sizeof error)) {
    Running();
    *failure = "cannot start " + path + ": " + std::strerror(error);
    return false;
  }
  return true;
}

bool Recorder::Running() {
  if (process <= 0 || exitCode >= 0) {
    return false;
  }
  int status = 0;
  const pid_t ended = waitpid(static_cast<pid_t>(process), &status, WNOHANG);
  if (ended == 0) {
    return true;
  }
  exitCode = ended > 0 && WIFEXITED(status) ? WEXITSTATUS(status) : 128;
  return false;
}

void Recorder::Stop() {
  if (process <= 0 || exitCode >= 0) {
    return;
  }
  if (!stopped) {
    stopped = true;
    kill(static_cast<pid_t>(process), SIGINT);
  }
  int status = 0;
  while (waitpid(static_cast<pid_t>(process), &status, 0) < 0 && errno == EINTR) {
  }
  exitCode = WIFEXITED(status) ? WEXITSTATUS(status) : 128;
}

bool FileIsRecorded(const FollowedFile& file, long long pid) {
  if (pid > 0) {
    return kill(static_cast<pid_t>(pid), 0) == 0 || errno == EPERM;
  }
  const auto identity = file.Identity();
  if (!identity) {
    return false;
  }
  // "1: FLOCK  ADVISORY  WRITE 4242 08:01:1234567 0 EOF"; a waiting lock has "->" first.
  char wanted[64];
  std::snprintf(wanted, sizeof wanted, "%02x:%02x:%llu", major(identity->first),
                minor(identity->first), static_cast<unsigned long long>(identity->second));
  std::ifstream locks("/proc/locks");
  std::string line;
  while (std::getline(locks, line)) {
    std::istringstream fields(line);
    std::string number, kind, mode, access, holder, where;
    fields >> number >> kind;
    if (kind != "FLOCK") {
      continue;
    }
    fields >> mode >> access >> holder >> where;
    if (where == wanted) {
      const long long holderPid = std::atoll(holder.c_str());
      return holderPid > 0 && (kill(static_cast<pid_t>(holderPid), 0) == 0 || errno == EPERM);
    }
  }
  return false;
}

void CatchStopSignals() { DeferStopSignals(&stopRequested); }

bool StopRequested() { return stopRequested.load(); }
