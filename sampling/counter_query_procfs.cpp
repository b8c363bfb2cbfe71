// The counter service on Linux, read from /proc.
//
// A counter's instance is a process name as the Windows counter service forms it: "name" is the
// oldest live process of that name (by start time, then PID), "name#1" the next, and so on. The
// instance is only ever compared with the names of running processes; it never becomes part of
// a path.
//
// A collection reads the watched process once, from /proc/PID/status, so the values of one
// collection come from one snapshot; a name that the kernel cut at 15 characters also has its
// command line read, the only place where an exec into a look-alike name shows. The status file
// stays open between collections: an open /proc file keeps to its process even after the PID is
// reused, and reading it again from the start gives fresh values.
//
// /proc is scanned only when the answer may have changed. "name#N" holds the N processes of the
// name that are older than the one it watches, and checks at each collection that they still
// live and keep the name: a process that starts later is younger than all of them and never
// moves the numbering. That check is the one cost that a plain name does not have, so it asks
// the least of the kernel: one poll of pidfds, which turn readable when their process has ended,
// and a read of each one's comm; a stat file costs nearly three times as much to produce. What
// it cannot see that way is an older process that takes the name through exec or a rename, so
// every 10 s it looks again at the older processes that lacked the name at the last scan. A
// plain name has no older process to hold, and stays with the process it found until that one
// ends or leaves the name.

#include <dirent.h>
#include <fcntl.h>
#include <poll.h>
#include <sys/syscall.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "sampling/counter_path.h"
#include "sampling/counter_query.h"
#include "sampling/procfs_text.h"

namespace {

constexpr int kMaxCounters = 16;
constexpr size_t kInstanceSize = 1024;
constexpr int kKindCount = 3;
// How long a numbered name goes at most without looking at the older processes that lack the
// name.
constexpr int64_t kLookAgainNs = 10 * int64_t{1000000000};
// Older processes of a numbered name that are held through open files; any further ones are
// read through their path, which costs two system calls more.
constexpr uint32_t kMaxHeldFiles = 64;
// The status file of a process with many supplementary groups runs to hundreds of KiB; 65536
// groups, the kernel's limit, take about 720 KiB.
constexpr size_t kMaxStatusSize = size_t{1} << 20;

struct Candidate {
  uint64_t startTime;
  int pid;
};

bool IsOlder(const Candidate& a, const Candidate& b) {
  return a.startTime != b.startTime ? a.startTime < b.startTime : a.pid < b.pid;
}

// A process of a numbered name older than the one that answers: it must keep the name, or the
// numbering moves. Held through its pidfd and comm where the kernel has pidfds, else through its
// stat, else read through the path.
struct Older {
  Candidate process;
  int pidFd;   // with commFd, or both -1
  int commFd;  // /proc/PID/comm
  int statFd;  // /proc/PID/stat when there is no pidfd, or -1
};

// A growing array of candidates, kept from one scan to the next so that a scan rarely
// allocates.
struct CandidateList {
  Candidate* items;
  size_t count;
  size_t capacity;
};

// One instance of the query, and the process that answered for it last.
struct Watch {
  char instance[kInstanceSize];
  size_t instanceSize;
  InstanceName name;  // into instance
  // The name is longer than the 15 characters that comm holds, or exactly as long, so comm
  // alone cannot tell it: the command line decides.
  bool cut;
  Candidate held;  // the process that answers
  int statusFd;    // its /proc/PID/status, or -1 when none answers
  int cmdlineFd;   // its /proc/PID/cmdline, for a cut name; -1 otherwise
  // /proc/PID/task/TID/status of one of its threads while its main thread has ended (a zombie
  // leader whose other threads run on); -1 otherwise.
  int threadFd;
  // "Name:" of the held process when first read; a change means it ran another program.
  char signature[128];
  size_t signatureSize;
  // For "name#N": the N older processes of the name, oldest first, and the pidfds of those held
  // through one (pollCount of them), for one poll at each collection.
  Older* older;
  pollfd* polls;
  uint32_t olderCount;
  uint32_t pollCount;
  uint32_t olderCapacity;
  // For "name#N": the processes older than the held one that lacked the name at the last scan.
  // Only they can take the name and move the numbering.
  CandidateList others;
  bool othersComplete;  // false when the list could not grow: look through all of /proc
  int64_t nextLookNs;   // CLOCK_MONOTONIC
  bool answered;        // in the last collection, by the held process
  bool hasValue[kKindCount];
  int64_t value[kKindCount];
};

int KindIndex(CounterKind kind) { return static_cast<int>(kind); }

}  // namespace

struct Counter {
  Watch* watch;
  CounterKind kind;
};

struct CounterQuery {
  int procFd;
  int counterCount;
  int watchCount;
  Counter counters[kMaxCounters];
  Watch watches[kMaxCounters];
  CandidateList candidates;
  char* status;  // grown when a status file is found larger, and kept
  size_t statusCapacity;
  char stat[2048];
  char comm[64];
  char cmdline[4096];
  alignas(dirent64) char entries[32768];     // of /proc
  alignas(dirent64) char taskEntries[4096];  // of one process's task directory
};

namespace {

int64_t MonotonicNs() {
  timespec now{};
  clock_gettime(CLOCK_MONOTONIC, &now);
  return static_cast<int64_t>(now.tv_sec) * 1000000000 + now.tv_nsec;
}

ssize_t ReadAt(int fd, char* buffer, size_t size) {
  ssize_t got;
  do {
    got = pread(fd, buffer, size, 0);
  } while (got < 0 && errno == EINTR);
  return got;
}

// Reads at most size bytes of the file path below directory; -1 when it cannot be read.
ssize_t ReadSmallFile(int directory, const char* path, char* buffer, size_t size) {
  int fd = openat(directory, path, O_RDONLY | O_CLOEXEC);
  if (fd < 0) {
    return -1;
  }
  size_t total = 0;
  while (total < size) {
    ssize_t got = read(fd, buffer + total, size - total);
    if (got < 0 && errno == EINTR) {
      continue;
    }
    if (got <= 0) {
      if (got < 0) {
        total = 0;
      }
      break;
    }
    bool filled = static_cast<size_t>(got) == size - total;
    total += static_cast<size_t>(got);
    if (!filled) {
      // A /proc file hands over all that it has in a read that it does not fill: asking for
      // the end as well would cost a system call per file of a scan.
      break;
    }
  }
  close(fd);
  return static_cast<ssize_t>(total);
}

bool SameText(const char* a, size_t aSize, const char* b, size_t bSize) {
  return aSize == bSize && std::memcmp(a, b, aSize) == 0;
}

// A directory entry of /proc (or of a task directory) that is a process: its name is the PID.
bool ParsePid(const char* name, int* pid) {
  long value = 0;
  if (*name < '1' || *name > '9') {
    return false;
  }
  for (; *name != '\0'; ++name) {
    if (*name < '0' || *name > '9' || value > 99999999) {
      return false;
    }
    value = value * 10 + (*name - '0');
  }
  *pid = static_cast<int>(value);
  return true;
}

// A zombie whose main thread alone has ended still runs its other threads; the main thread
// stays in the count until all have ended.
bool IsLive(char state, int64_t threadCount) {
  return (state != 'Z' && state != 'X') || (state == 'Z' && threadCount > 1);
}

bool AddCandidate(CandidateList* list, const Candidate& candidate) {
  if (list->count == list->capacity) {
    size_t capacity = list->capacity == 0 ? 64 : list->capacity * 2;
    void* grown = std::realloc(list->items, capacity * sizeof(Candidate));
    if (grown == nullptr) {
      return false;
    }
    list->items = static_cast<Candidate*>(grown);
    list->capacity = capacity;
  }
  list->items[list->count++] = candidate;
  return true;
}

// Calls visit(id) for each process or thread ID in the directory open as fd, from its start,
// until visit returns true; entries is the room for the directory's entries. false when the
// directory cannot be read.
template <size_t kSize, typename Visit>
bool ForEachId(int fd, char (&entries)[kSize], Visit visit) {
  if (lseek(fd, 0, SEEK_SET) != 0) {
    return false;
  }
  for (;;) {
    ssize_t size = getdents64(fd, entries, kSize);
    if (size <= 0) {
      return size == 0;
    }
    for (ssize_t offset = 0; offset < size;) {
      const dirent64* entry = reinterpret_cast<const dirent64*>(entries + offset);
      offset += entry->d_reclen;
      int id = 0;
      if (ParsePid(entry->d_name, &id) && visit(id)) {
        return true;
      }
    }
  }
}

// The command line of process pid into query->cmdline. A process whose main thread has ended
// shows it only through its other threads.
size_t ReadCmdline(CounterQuery* query, int pid, bool mainThreadEnded) {
  char path[48];
  std::snprintf(path, sizeof path, "%d/cmdline", pid);
  ssize_t size = ReadSmallFile(query->procFd, path, query->cmdline, sizeof query->cmdline);
  if (size <= 0 && mainThreadEnded) {
    std::snprintf(path, sizeof path, "%d/task", pid);
    int tasks = openat(query->procFd, path, O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (tasks >= 0) {
      ForEachId(tasks, query->taskEntries, [&](int tid) {
        std::snprintf(path, sizeof path, "%d/cmdline", tid);
        size = tid == pid ? 0 : ReadSmallFile(tasks, path, query->cmdline, sizeof query->cmdline);
        return size > 0;
      });
      close(tasks);
    }
  }
  return size < 0 ? 0 : static_cast<size_t>(size);
}

// Whether a command line, of a process whose comm is the name's first 15 characters, makes the
// process one of the watch's name.
bool CmdlineHasName(const Watch& watch, const char* cmdline, size_t cmdlineSize) {
  const char* name = nullptr;
  size_t nameSize = 0;
  ProcessNameOf(watch.name.base, kCommLimit, cmdline, cmdlineSize, &name, &nameSize);
  return SameText(name, nameSize, watch.name.base, watch.name.baseSize);
}

// Whether a process of this comm may have the watch's name: only a comm that the kernel cut can
// stand for a longer name, and then the command line decides.
bool CommMayHaveName(const Watch& watch, const char* comm, size_t commSize) {
  return watch.cut ? commSize == kCommLimit && std::memcmp(comm, watch.name.base, kCommLimit) == 0
                   : SameText(comm, commSize, watch.name.base, watch.name.baseSize);
}

// Whether the process pid, of the stat given, has the watch's name.
bool HasName(CounterQuery* query, const Watch& watch, int pid, const ProcStat& stat) {
  if (!CommMayHaveName(watch, stat.comm, stat.commSize)) {
    return false;
  }
  return !watch.cut ||
         CmdlineHasName(watch, query->cmdline, ReadCmdline(query, pid, stat.state == 'Z'));
}

bool ReadStat(CounterQuery* query, int directory, const char* path, ProcStat* stat) {
  ssize_t size = ReadSmallFile(directory, path, query->stat, sizeof query->stat);
  return size > 0 && ParseProcStat(query->stat, static_cast<size_t>(size), stat);
}

void CloseFd(int* fd) {
  if (*fd >= 0) {
    close(*fd);
  }
  *fd = -1;
}

void ReleaseOlder(Watch* watch) {
  for (uint32_t i = 0; i < watch->olderCount; ++i) {
    Older& older = watch->older[i];
    CloseFd(&older.pidFd);
    CloseFd(&older.commFd);
    CloseFd(&older.statFd);
  }
  watch->olderCount = 0;
  watch->pollCount = 0;
}

void Release(Watch* watch) {
  CloseFd(&watch->statusFd);
  CloseFd(&watch->cmdlineFd);
  CloseFd(&watch->threadFd);
  ReleaseOlder(watch);
}

// Looks through the running processes for the one that answers for the watch's instance now,
// and for a numbered name also for the older ones (into query->candidates, oldest first) and
// the others older than it (into watch->others).
bool Scan(CounterQuery* query, Watch* watch, Candidate* found) {
  uint32_t index = watch->name.index;
  bool numbered = index > 0;
  CandidateList& candidates = query->candidates;
  candidates.count = 0;
  watch->others.count = 0;
  watch->othersComplete = true;
  watch->nextLookNs = MonotonicNs() + kLookAgainNs;
  if (index == UINT32_MAX) {
    return false;
  }
  bool complete = true;
  bool any = false;
  bool listed = ForEachId(query->procFd, query->entries, [&](int pid) {
    char path[32];
    if (!numbered) {
      // For a plain name, most processes need only their comm, the cheapest file to read; a
      // numbered one needs the age of every process.
      std::snprintf(path, sizeof path, "%d/comm", pid);
      ssize_t size = ReadSmallFile(query->procFd, path, query->comm, sizeof query->comm);
      size_t commSize = size <= 0 ? 0 : static_cast<size_t>(size);
      if (commSize > 0 && query->comm[commSize - 1] == '\n') {
        --commSize;
      }
      if (!CommMayHaveName(*watch, query->comm, commSize)) {
        return false;
      }
    }
    std::snprintf(path, sizeof path, "%d/stat", pid);
    ProcStat stat;
    if (!ReadStat(query, query->procFd, path, &stat) || !IsLive(stat.state, stat.threadCount)) {
      return false;
    }
    Candidate candidate{stat.startTime, pid};
    if (HasName(query, *watch, pid, stat)) {
      if (!numbered) {
        if (!any || IsOlder(candidate, *found)) {
          *found = candidate;
        }
        any = true;
      } else {
        complete = AddCandidate(&candidates, candidate) && complete;
      }
    } else if (numbered && (stat.flags & kKernelThreadFlag) == 0) {
      // A kernel thread never runs a program, so it never takes the name.
      watch->othersComplete = AddCandidate(&watch->others, candidate) && watch->othersComplete;
    }
    return false;
  });
  if (!numbered) {
    return listed && any;
  }
  if (!listed || !complete || index >= candidates.count) {
    return false;
  }
  Candidate* all = candidates.items;
  std::partial_sort(all, all + index + 1, all + candidates.count, IsOlder);
  *found = all[index];
  Candidate* others = watch->others.items;
  Candidate* kept = std::remove_if(others, others + watch->others.count,
                                   [&](const Candidate& other) { return !IsOlder(other, *found); });
  watch->others.count = static_cast<size_t>(kept - others);
  return true;
}

// Whether the process found as candidate still has its PID: read after its files were opened,
// it shows that they belong to it and not to a process that took the PID in between.
bool StillTheSame(CounterQuery* query, const Candidate& candidate) {
  char path[32];
  std::snprintf(path, sizeof path, "%d/stat", candidate.pid);
  ProcStat stat;
  return ReadStat(query, query->procFd, path, &stat) && stat.startTime == candidate.startTime &&
         IsLive(stat.state, stat.threadCount);
}

// Holds older through a pidfd and its comm, or else through its stat (a kernel without pidfds);
// left unheld, it is read through its path.
void HoldOne(CounterQuery* query, Watch* watch, Older* older) {
  char path[32];
  older->pidFd = static_cast<int>(syscall(SYS_pidfd_open, older->process.pid, 0u));
  if (older->pidFd >= 0) {
    std::snprintf(path, sizeof path, "%d/comm", older->process.pid);
    older->commFd = openat(query->procFd, path, O_RDONLY | O_CLOEXEC);
    if (older->commFd >= 0 && StillTheSame(query, older->process)) {
      watch->polls[watch->pollCount++] = pollfd{older->pidFd, POLLIN, 0};
      return;
    }
    // Ended already, or never ours: read through the path, which notices.
    CloseFd(&older->pidFd);
    CloseFd(&older->commFd);
    return;
  }
  std::snprintf(path, sizeof path, "%d/stat", older->process.pid);
  older->statFd = openat(query->procFd, path, O_RDONLY | O_CLOEXEC);
}

// Holds the index older processes that the last scan found, oldest first.
bool HoldOlder(CounterQuery* query, Watch* watch) {
  ReleaseOlder(watch);
  uint32_t count = watch->name.index;
  if (count > watch->olderCapacity) {
    void* grown = std::realloc(watch->older, count * sizeof(Older));
    if (grown == nullptr) {
      return false;
    }
    watch->older = static_cast<Older*>(grown);
    grown = std::realloc(watch->polls, std::min(count, kMaxHeldFiles) * sizeof(pollfd));
    if (grown == nullptr) {
      return false;
    }
    watch->polls = static_cast<pollfd*>(grown);
    watch->olderCapacity = count;
  }
  for (uint32_t i = 0; i < count; ++i) {
    Older& older = watch->older[i];
    older = Older{query->candidates.items[i], -1, -1, -1};
    watch->olderCount = i + 1;
    if (i < kMaxHeldFiles) {
      HoldOne(query, watch, &older);
    }
  }
  return true;
}

// Whether none of the processes held through a pidfd has ended. A zombie whose other threads
// run on has not: its pidfd turns readable only when the last one ends.
bool NoneEnded(Watch* watch) {
  if (watch->pollCount == 0) {
    return true;
  }
  int ready;
  do {
    ready = poll(watch->polls, watch->pollCount, 0);
  } while (ready < 0 && errno == EINTR);
  return ready == 0;
}

// Whether an older process held through its comm keeps the name, as far as comm tells.
bool CommKeepsName(CounterQuery* query, const Watch& watch, const Older& older) {
  ssize_t size = ReadAt(older.commFd, query->comm, sizeof query->comm);
  size_t commSize = size <= 0 ? 0 : static_cast<size_t>(size);
  if (commSize > 0 && query->comm[commSize - 1] == '\n') {
    --commSize;
  }
  return commSize > 0 && CommMayHaveName(watch, query->comm, commSize);
}

// Whether the held older processes still live and keep the name. A cut name's command line is
// looked at only every 10 s (withCmdline), and then through each one's stat.
bool OlderStillHold(CounterQuery* query, Watch* watch, bool withCmdline) {
  if (!NoneEnded(watch)) {
    return false;
  }
  for (uint32_t i = 0; i < watch->olderCount; ++i) {
    const Older& older = watch->older[i];
    if (older.commFd >= 0 && !withCmdline) {
      if (!CommKeepsName(query, *watch, older)) {
        return false;
      }
      continue;
    }
    ssize_t size;
    if (older.statFd >= 0) {
      size = ReadAt(older.statFd, query->stat, sizeof query->stat);
    } else {
      char path[32];
      std::snprintf(path, sizeof path, "%d/stat", older.process.pid);
      size = ReadSmallFile(query->procFd, path, query->stat, sizeof query->stat);
    }
    ProcStat stat;
    if (size <= 0 || !ParseProcStat(query->stat, static_cast<size_t>(size), &stat) ||
        stat.startTime != older.process.startTime || !IsLive(stat.state, stat.threadCount)) {
      return false;
    }
    if (withCmdline ? !HasName(query, *watch, older.process.pid, stat)
                    : !CommMayHaveName(*watch, stat.comm, stat.commSize)) {
      return false;
    }
  }
  return true;
}

// Whether one of the processes older than the held one, that lacked the name at the last scan,
// has it now. Those that have ended leave the list.
bool OthersTookTheName(CounterQuery* query, Watch* watch) {
  if (!watch->othersComplete) {
    return true;
  }
  CandidateList& others = watch->others;
  size_t kept = 0;
  for (size_t i = 0; i < others.count; ++i) {
    const Candidate& other = others.items[i];
    char path[32];
    std::snprintf(path, sizeof path, "%d/stat", other.pid);
    ProcStat stat;
    if (!ReadStat(query, query->procFd, path, &stat) || stat.startTime != other.startTime ||
        !IsLive(stat.state, stat.threadCount)) {
      continue;  // ended; a process that has its PID now is younger
    }
    if (HasName(query, *watch, other.pid, stat)) {
      return true;
    }
    others.items[kept++] = other;
  }
  others.count = kept;
  return false;
}

// Opens the status file of the process found, making sure that it is still that process.
bool Acquire(CounterQuery* query, Watch* watch, const Candidate& found) {
  char pid[16];
  std::snprintf(pid, sizeof pid, "%d", found.pid);
  int directory = openat(query->procFd, pid, O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (directory < 0) {
    return false;
  }
  ProcStat stat;
  if (ReadStat(query, directory, "stat", &stat) && stat.startTime == found.startTime &&
      IsLive(stat.state, stat.threadCount)) {
    watch->statusFd = openat(directory, "status", O_RDONLY | O_CLOEXEC);
    if (watch->cut) {
      watch->cmdlineFd = openat(directory, "cmdline", O_RDONLY | O_CLOEXEC);
    }
  }
  close(directory);
  watch->held = found;
  watch->signatureSize = 0;
  return watch->statusFd >= 0;
}

// Reads a whole status file into query->status. A file that fills the buffer may go on: the
// buffer grows, for good, and the file is read again. -1 when it cannot be read whole.
ssize_t ReadStatus(CounterQuery* query, int fd) {
  for (;;) {
    ssize_t size = ReadAt(fd, query->status, query->statusCapacity);
    if (size < 0 || static_cast<size_t>(size) < query->statusCapacity) {
      return size;
    }
    size_t capacity = query->statusCapacity * 2;
    void* grown = capacity > kMaxStatusSize ? nullptr : std::realloc(query->status, capacity);
    if (grown == nullptr) {
      return -1;
    }
    query->status = static_cast<char*>(grown);
    query->statusCapacity = capacity;
  }
}

void TakeValues(Watch* watch, const ProcStatus& status, int64_t endedThreads) {
  watch->hasValue[KindIndex(CounterKind::kWorkingSet)] = status.hasWorkingSet;
  watch->value[KindIndex(CounterKind::kWorkingSet)] = status.workingSet;
  watch->hasValue[KindIndex(CounterKind::kPrivateBytes)] = status.hasPrivateBytes;
  watch->value[KindIndex(CounterKind::kPrivateBytes)] = status.privateBytes;
  watch->hasValue[KindIndex(CounterKind::kThreadCount)] = status.hasThreadCount;
  watch->value[KindIndex(CounterKind::kThreadCount)] = status.threadCount - endedThreads;
}

// Holds the status file of a live thread of the held process, whose main thread has ended.
bool HoldLiveThread(CounterQuery* query, Watch* watch) {
  char path[32];
  std::snprintf(path, sizeof path, "%d/task", watch->held.pid);
  int tasks = openat(query->procFd, path, O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (tasks < 0) {
    return false;
  }
  ForEachId(tasks, query->taskEntries, [&](int tid) {
    if (tid == watch->held.pid) {
      return false;
    }
    std::snprintf(path, sizeof path, "%d/status", tid);
    int fd = openat(tasks, path, O_RDONLY | O_CLOEXEC);
    ssize_t size = fd < 0 ? -1 : ReadStatus(query, fd);
    ProcStatus status = ParseProcStatus(query->status, size < 0 ? 0 : static_cast<size_t>(size));
    if (size > 0 && status.state != 'Z' && status.state != 'X') {
      watch->threadFd = fd;
      return true;
    }
    if (fd >= 0) {
      close(fd);
    }
    return false;
  });
  close(tasks);
  return watch->threadFd >= 0;
}

// One read of the held process. false when it has ended or now runs under another name.
bool ReadSnapshot(CounterQuery* query, Watch* watch) {
  if (watch->threadFd >= 0) {
    // Its main thread has ended, and no longer changes the name: the thread answers alone,
    // until it ends too.
    ssize_t size = ReadStatus(query, watch->threadFd);
    ProcStatus status = ParseProcStatus(query->status, size < 0 ? 0 : static_cast<size_t>(size));
    if (size > 0 && status.state != 'Z' && status.state != 'X') {
      TakeValues(watch, status, 1);
      return true;
    }
    CloseFd(&watch->threadFd);
  }
  ssize_t size = ReadStatus(query, watch->statusFd);
  if (size <= 0) {
    return false;
  }
  ProcStatus status = ParseProcStatus(query->status, static_cast<size_t>(size));
  if (status.state == 'Z' && status.hasThreadCount && status.threadCount > 1) {
    // The main thread has ended, and with it the memory lines of its status.
    return HoldLiveThread(query, watch) && ReadSnapshot(query, watch);
  }
  if (status.state == 'Z' || status.state == 'X' || status.name == nullptr) {
    return false;
  }
  if (watch->signatureSize == 0) {
    watch->signatureSize = std::min(status.nameSize, sizeof watch->signature);
    std::memcpy(watch->signature, status.name, watch->signatureSize);
  } else if (!SameText(watch->signature, watch->signatureSize, status.name,
                       std::min(status.nameSize, sizeof watch->signature))) {
    return false;
  }
  if (watch->cmdlineFd >= 0) {
    // Status shows only the cut comm: an exec into a look-alike name shows in the command line.
    ssize_t cmdlineSize = ReadAt(watch->cmdlineFd, query->cmdline, sizeof query->cmdline);
    if (cmdlineSize < 0 ||
        !CmdlineHasName(*watch, query->cmdline, static_cast<size_t>(cmdlineSize))) {
      return false;
    }
  }
  TakeValues(watch, status, 0);
  return true;
}

// Whether the process held still answers, and the numbering has not moved.
bool StillAnswers(CounterQuery* query, Watch* watch) {
  if (watch->statusFd < 0) {
    return false;
  }
  bool lookAgain = watch->olderCount > 0 && MonotonicNs() >= watch->nextLookNs;
  if (!OlderStillHold(query, watch, lookAgain)) {
    return false;
  }
  if (lookAgain) {
    if (OthersTookTheName(query, watch)) {
      return false;
    }
    watch->nextLookNs = MonotonicNs() + kLookAgainNs;
  }
  return ReadSnapshot(query, watch);
}

void Refresh(CounterQuery* query, Watch* watch) {
  std::fill(watch->hasValue, watch->hasValue + kKindCount, false);
  watch->answered = StillAnswers(query, watch);
  if (watch->answered) {
    return;
  }
  Candidate found{};
  if (!Scan(query, watch, &found)) {
    Release(watch);
    return;
  }
  if (watch->statusFd < 0 || found.pid != watch->held.pid ||
      found.startTime != watch->held.startTime) {
    Release(watch);
    if (!Acquire(query, watch, found)) {
      return;
    }
  }
  CloseFd(&watch->threadFd);
  if (watch->name.index > 0 && !HoldOlder(query, watch)) {
    // Without the older ones held, the next collection scans again.
    Release(watch);
    return;
  }
  watch->answered = ReadSnapshot(query, watch);
}

}  // namespace

CounterQuery* OpenCounterQuery() {
  CounterQuery* query = static_cast<CounterQuery*>(std::calloc(1, sizeof(CounterQuery)));
  if (query == nullptr) {
    return nullptr;
  }
  // Most status files take 1.5 KiB.
  query->statusCapacity = 16384;
  query->status = static_cast<char*>(std::malloc(query->statusCapacity));
  query->procFd = open("/proc", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (query->procFd < 0 || query->status == nullptr) {
    CloseCounterQuery(query);
    return nullptr;
  }
  return query;
}

bool AddCounter(CounterQuery* query, const char* path, Counter** counter) {
  CounterPath parsed;
  if (query == nullptr || query->counterCount == kMaxCounters || !ParseCounterPath(path, &parsed) ||
      parsed.instanceSize >= kInstanceSize) {
    return false;
  }
  Watch* watch = nullptr;
  for (int i = 0; i < query->watchCount; ++i) {
    Watch& known = query->watches[i];
    if (SameText(known.instance, known.instanceSize, parsed.instance, parsed.instanceSize)) {
      watch = &known;
    }
  }
  if (watch == nullptr) {
    watch = &query->watches[query->watchCount++];
    std::memcpy(watch->instance, parsed.instance, parsed.instanceSize);
    watch->instanceSize = parsed.instanceSize;
    watch->name = SplitInstanceName(watch->instance, watch->instanceSize);
    watch->cut = watch->name.baseSize >= kCommLimit;
    watch->statusFd = -1;
    watch->cmdlineFd = -1;
    watch->threadFd = -1;
  }
  Counter* added = &query->counters[query->counterCount++];
  added->watch = watch;
  added->kind = parsed.kind;
  *counter = added;
  return true;
}

bool CollectCounterData(CounterQuery* query) {
  if (query == nullptr) {
    return false;
  }
  for (int i = 0; i < query->watchCount; ++i) {
    Refresh(query, &query->watches[i]);
  }
  return true;
}

bool ReadCounterValue(Counter* counter, int64_t* value) {
  if (counter == nullptr || !counter->watch->hasValue[KindIndex(counter->kind)]) {
    return false;
  }
  *value = counter->watch->value[KindIndex(counter->kind)];
  return true;
}

bool ReadCounterProcess(Counter* counter, CounterProcess* process) {
  if (counter == nullptr) {
    return false;
  }
  const Watch& watch = *counter->watch;
  *process = CounterProcess{};
  if (watch.answered) {
    process->id = static_cast<uint32_t>(watch.held.pid);
    process->startTime = watch.held.startTime;
  }
  return true;
}

void CloseCounterQuery(CounterQuery* query) {
  if (query == nullptr) {
    return;
  }
  for (int i = 0; i < query->watchCount; ++i) {
    Watch& watch = query->watches[i];
    Release(&watch);
    std::free(watch.older);
    std::free(watch.polls);
    std::free(watch.others.items);
  }
  if (query->procFd >= 0) {
    close(query->procFd);
  }
  std::free(query->candidates.items);
  std::free(query->status);
  std::free(query);
}
