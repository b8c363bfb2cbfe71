#pragma once

#include <functional>
#include <string>

#include "report/read/followed_file.h"

// The recorder that perfwatch-report --record starts, and how --follow tells that a recorder
// is still writing a file. Implemented by the platforms (recorder_posix.cpp,
// recorder_win32.cpp).

// A line that the recorder wrote on its standard error (Linux; the Windows program has no
// console), without its line break.
using RecorderLine = std::function<void(const std::string& line)>;

class Recorder {
 public:
  Recorder() = default;
  ~Recorder();  // stops a recorder that still runs, and waits for it
  Recorder(const Recorder&) = delete;
  Recorder& operator=(const Recorder&) = delete;

  // Starts perfwatch, found beside this program or else on the PATH, with commandLine (UTF-8)
  // as its one command line, in the current directory. On Linux it is stopped with SIGINT too
  // should this program die first. false, with why in *failure ("cannot start perfwatch: No
  // such file or directory").
  bool Start(const std::string& commandLine, std::string* failure);
  // Whether it has not ended yet.
  bool Running();
  // Waits for milliseconds, handing each whole line that the recorder writes meanwhile to tell
  // as it comes.
  void Wait(int milliseconds, const RecorderLine& tell);
  // Stops it the way it stops cleanly (SIGINT on Linux, WM_CLOSE to its window on Windows),
  // once, and waits for it to end; then hands what it wrote last to tell, where given.
  void Stop(const RecorderLine& tell = nullptr);
  // Whether Stop stopped it (it had not ended by itself before).
  bool Stopped() const { return stopped; }
  // Its exit code once it has ended, 0 for a stop that ended it before it could exit itself;
  // -1 before.
  int ExitCode() const { return exitCode; }

 private:
  void Ended(int status);
  void Drain(const RecorderLine& tell, int milliseconds);

  long long process = -1;                        // the PID on Linux, the process handle on Windows
  [[maybe_unused]] unsigned long processId = 0;  // Windows: its ID, to find its window by
  int output = -1;      // Linux: the read end of the recorder's standard output and error
  std::string partial;  // what it wrote of a line not yet ended
  bool stopped = false;
  int exitCode = -1;
};

// Whether file is being written by a recorder now: by the process pid while it lives where pid
// is given (> 0); otherwise, on Linux, by the process that holds perfwatch's lock on it (read
// from /proc/locks, without taking the lock, so that a recorder that starts meanwhile is never
// turned away). Windows needs the PID.
bool FileIsRecorded(const FollowedFile& file, long long pid);

// Has the stop signals (SIGINT, SIGTERM, SIGHUP; Ctrl-C, Ctrl-Break and the console closing on
// Windows) end the following instead of the program; a second one still ends it.
void CatchStopSignals();
bool StopRequested();
