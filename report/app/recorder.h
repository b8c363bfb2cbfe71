#pragma once

#include <string>

#include "report/read/followed_file.h"

// The recorder that perfwatch-report --record starts, and how --follow tells that a recorder
// is still writing a file. Implemented by the platforms (recorder_posix.cpp,
// recorder_win32.cpp).

class Recorder {
 public:
  Recorder() = default;
  ~Recorder();  // stops a recorder that still runs, and waits for it
  Recorder(const Recorder&) = delete;
  Recorder& operator=(const Recorder&) = delete;

  // Starts perfwatch, found beside this program or else on the PATH, with commandLine (UTF-8)
  // as its one command line, in the current directory. false, with why in *failure.
  bool Start(const std::string& commandLine, std::string* failure);
  // Whether it has not ended yet.
  bool Running();
  // Stops it the way it stops cleanly (SIGINT on Linux, WM_CLOSE to its window on Windows),
  // once, and waits for it to end.
  void Stop();
  // Its exit code, once it has ended; -1 before.
  int ExitCode() const { return exitCode; }

 private:
  long long process = -1;  // the PID on Linux, the process handle on Windows
  unsigned long processId = 0;
  bool stopped = false;
  int exitCode = -1;
};

// Whether file is being written by a recorder now: by the process pid while it lives where pid
// is given (> 0); otherwise, on Linux, by the process that holds perfwatch's lock on it (read
// from /proc/locks, without taking the lock). Windows needs the PID.
bool FileIsRecorded(const FollowedFile& file, long long pid);

// Has the stop signals (SIGINT, SIGTERM, SIGHUP; Ctrl-C, Ctrl-Break and the console closing on
// Windows) end the following instead of the program; a second one still ends it.
void CatchStopSignals();
bool StopRequested();
