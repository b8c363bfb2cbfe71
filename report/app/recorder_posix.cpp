#include <dirent.h>
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>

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

// Whether the process pid lives, a zombie not counted: an ended recorder whose parent has not
// reaped it yet holds no file any more.
bool Lives(long long pid) {
  if (kill(static_cast<pid_t>(pid), 0) != 0 && errno != EPERM) {
    return false;
  }
  // "4242 (perfwatch) S ...": the state follows the name's closing parenthesis.
  std::ifstream stat("/proc/" + std::to_string(pid) + "/stat");
  std::string text((std::istreambuf_iterator<char>(stat)), std::istreambuf_iterator<char>());
  const size_t close = text.rfind(')');
  return close == std::string::npos || close + 2 >= text.size() || text[close + 2] != 'Z';
}

// Whether the process pid has a descriptor open on the file of device and inode, as stat sees it
// through /proc/PID/fd: where /proc/locks names a file by other numbers than stat does (an
// overlay file system), this tells.
bool HoldsOpen(long long pid, uint64_t device, uint64_t inode) {
  const std::string directory = "/proc/" + std::to_string(pid) + "/fd";
  DIR* descriptors = opendir(directory.c_str());
  if (descriptors == nullptr) {
    return false;
  }
  bool found = false;
  while (const dirent* entry = readdir(descriptors)) {
    struct stat status {};
    if (entry->d_name[0] != '.' && stat((directory + "/" + entry->d_name).c_str(), &status) == 0 &&
        static_cast<uint64_t>(status.st_dev) == device &&
        static_cast<uint64_t>(status.st_ino) == inode) {
      found = true;
      break;
    }
  }
  closedir(descriptors);
  return found;
}

}  // namespace

Recorder::~Recorder() {
  if (process > 0 && Running()) {
    Stop();
  }
  if (output >= 0) {
    close(output);
  }
}

bool Recorder::Start(const std::string& commandLine, std::string* failure) {
  const std::string path = RecorderPath();
  // A pipe closed at exec tells whether the exec worked: its errno comes through it otherwise.
  int report[2];
  int lines[2];
  if (pipe2(report, O_CLOEXEC) != 0) {
    *failure = "cannot start " + path + ": " + std::strerror(errno);
    return false;
  }
  if (pipe2(lines, O_CLOEXEC) != 0) {
    *failure = "cannot start " + path + ": " + std::strerror(errno);
    close(report[0]);
    close(report[1]);
    return false;
  }
  const pid_t parent = getpid();
  const pid_t child = fork();
  if (child < 0) {
    *failure = "cannot start " + path + ": " + std::strerror(errno);
    for (int end : {report[0], report[1], lines[0], lines[1]}) {
      close(end);
    }
    return false;
  }
  if (child == 0) {
    // Stopped cleanly should this program die first (a CI job that kills it): the file stays
    // whole either way, and no recorder is left running on its own.
    prctl(PR_SET_PDEATHSIG, SIGINT);
    if (getppid() != parent) {
      _exit(0);
    }
    sigset_t none;
    sigemptyset(&none);
    sigprocmask(SIG_SETMASK, &none, nullptr);
    for (int stop : {SIGINT, SIGTERM, SIGHUP, SIGPIPE}) {
      signal(stop, SIG_DFL);
    }
    dup2(lines[1], STDOUT_FILENO);
    dup2(lines[1], STDERR_FILENO);
    char* const argv[] = {const_cast<char*>(path.c_str()), const_cast<char*>(commandLine.c_str()),
                          nullptr};
    execvp(argv[0], argv);
    const int error = errno;
    ssize_t ignored = write(report[1], &error, sizeof error);
    static_cast<void>(ignored);
    _exit(127);
  }
  close(report[1]);
  close(lines[1]);
  int error = 0;
  ssize_t got;
  while ((got = read(report[0], &error, sizeof error)) < 0 && errno == EINTR) {
  }
  close(report[0]);
  process = child;
  output = lines[0];
  fcntl(output, F_SETFL, fcntl(output, F_GETFL) | O_NONBLOCK);
  if (got == static_cast<ssize_t>(sizeof error)) {
    int status = 0;
    while (waitpid(child, &status, 0) < 0 && errno == EINTR) {
    }
    exitCode = 127;
    *failure = "cannot start " + path + ": " + std::strerror(error);
    return false;
  }
  return true;
}

void Recorder::Ended(int status) {
  if (WIFEXITED(status)) {
    exitCode = WEXITSTATUS(status);
  } else {
    // SIGINT before it could take the signal itself ends a run that had written nothing yet.
    exitCode = stopped && WIFSIGNALED(status) && WTERMSIG(status) == SIGINT
                   ? 0
                   : 128 + (WIFSIGNALED(status) ? WTERMSIG(status) : 0);
  }
}

bool Recorder::Running() {
  if (process <= 0 || exitCode >= 0) {
    return false;
  }
  int status = 0;
  const pid_t ended = waitpid(static_cast<pid_t>(process), &status, WNOHANG);
  if (ended == 0 || (ended < 0 && errno == EINTR)) {
    return true;
  }
  Ended(ended > 0 ? status : 0);
  return false;
}

void Recorder::Drain(const RecorderLine& tell, int milliseconds) {
  const auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(milliseconds);
  for (;;) {
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
                          until - std::chrono::steady_clock::now())
                          .count();
    if (output < 0) {
      if (left > 0) {
        std::this_thread::sleep_for(std::chrono::milliseconds(left));
      }
      return;
    }
    pollfd ready{output, POLLIN, 0};
    if (poll(&ready, 1, static_cast<int>(left > 0 ? left : 0)) <= 0) {
      return;
    }
    char buffer[4096];
    const ssize_t got = read(output, buffer, sizeof buffer);
    if (got < 0 && (errno == EINTR || errno == EAGAIN)) {
      continue;
    }
    if (got <= 0) {
      // Its end: the rest of a line without its line break, too.
      close(output);
      output = -1;
      if (!partial.empty() && tell) {
        tell(partial);
      }
      partial.clear();
      continue;
    }
    partial.append(buffer, static_cast<size_t>(got));
    for (size_t lineFeed; (lineFeed = partial.find('\n')) != std::string::npos;) {
      if (tell) {
        tell(partial.substr(0, lineFeed));
      }
      partial.erase(0, lineFeed + 1);
    }
    // A line without end is handed on in parts, so that it is never held whole.
    if (partial.size() > 4096 && tell) {
      tell(partial);
      partial.clear();
    }
  }
}

void Recorder::Wait(int milliseconds, const RecorderLine& tell) { Drain(tell, milliseconds); }

void Recorder::Stop(const RecorderLine& tell) {
  if (process > 0 && exitCode < 0) {
    if (!stopped) {
      stopped = true;
      kill(static_cast<pid_t>(process), SIGINT);
    }
    int status = 0;
    pid_t ended;
    while ((ended = waitpid(static_cast<pid_t>(process), &status, 0)) < 0 && errno == EINTR) {
    }
    Ended(ended > 0 ? status : 0);
  }
  // It has ended: what it wrote is all in the pipe.
  Drain(tell, 0);
}

bool FileIsRecorded(const FollowedFile& file, long long pid) {
  if (pid > 0) {
    return Lives(pid);
  }
  const auto identity = file.Identity();
  if (!identity) {
    return false;
  }
  // "1: FLOCK  ADVISORY  WRITE 4242 08:01:1234567 0 EOF"; a lock waited for has "->" before
  // its kind and holds nothing.
  const auto [device, inode] = *identity;
  char wanted[64];
  std::snprintf(wanted, sizeof wanted, "%02x:%02x:%llu", major(device), minor(device),
                static_cast<unsigned long long>(inode));
  const std::string sameInode = ":" + std::to_string(inode);
  std::ifstream locks("/proc/locks");
  std::string line;
  while (std::getline(locks, line)) {
    std::istringstream fields(line);
    std::string number, kind, mode, access, holder, where;
    fields >> number >> kind >> mode >> access >> holder >> where;
    if (kind != "FLOCK" || access != "WRITE") {
      continue;
    }
    const long long holderPid = std::atoll(holder.c_str());
    if (holderPid <= 0 || where.size() < sameInode.size() ||
        where.compare(where.size() - sameInode.size(), sameInode.size(), sameInode) != 0) {
      continue;
    }
    if ((where == wanted || HoldsOpen(holderPid, device, inode)) && Lives(holderPid)) {
      return true;
    }
  }
  return false;
}

void CatchStopSignals() { DeferStopSignals(&stopRequested); }

bool StopRequested() { return stopRequested.load(); }
