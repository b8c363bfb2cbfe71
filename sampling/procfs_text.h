#pragma once

#include <cstddef>
#include <cstdint>

// Readers of the text of /proc/PID files (see proc(5)). They take the bytes read and never read
// past size; the text need not be NUL-terminated.

// What a sample takes from /proc/PID/status, values scaled to bytes.
struct ProcStatus {
  const char* name = nullptr;  // "Name:" as the kernel prints it (escaped comm); into the text
  size_t nameSize = 0;
  char state = 0;  // first letter of "State:", e.g. 'S', 'Z'; 0 when missing
  bool hasWorkingSet = false;
  bool hasPrivateBytes = false;
  bool hasThreadCount = false;
  int64_t workingSet = 0;    // VmRSS
  int64_t privateBytes = 0;  // VmData + VmStk, what the kernel charges to commit
  int64_t threadCount = 0;   // Threads
};

// /proc/PID/status: lines of "Key:<tab>value", memory as "<n> kB". A key that is missing or
// unreadable leaves its has* flag false; a zombie has no Vm* lines at all.
ProcStatus ParseProcStatus(const char* text, size_t size);

// /proc/PID/stat: "pid (comm) state ppid ...", comm possibly holding spaces and ')', so fields
// are counted from the last ')'. Field 3 is the state, field 22 the start time in clock ticks
// since boot. false when the text is cut short.
bool ParseProcStat(const char* text, size_t size, char* state, uint64_t* startTime);

// The name the counter service gives a process: its comm; but where the kernel cut comm at 15
// characters, the file name of the first command-line argument, when that begins with those 15.
// comm is /proc/PID/comm without its line feed; cmdline is /proc/PID/cmdline, NUL-separated.
// The result points into comm or cmdline.
void ProcessNameOf(const char* comm, size_t commSize, const char* cmdline, size_t cmdlineSize,
                   const char** name, size_t* nameSize);

// The kernel keeps 15 characters of a process name in comm.
constexpr size_t kCommLimit = 15;
