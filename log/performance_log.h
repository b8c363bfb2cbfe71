#pragma once

#include <cstdint>

#include "log/log_file.h"
#include "log/log_format.h"
#include "log/log_lock.h"

#if defined(__GNUC__)
#define PERFWATCH_PRINTF_FORMAT(formatIndex, firstIndex) \
  __attribute__((format(printf, formatIndex, firstIndex)))
#else
#define PERFWATCH_PRINTF_FORMAT(formatIndex, firstIndex)
#endif

// The CSV log of a run: one file held for the whole run, appended to one whole line at a time
// under a lock.
class PerformanceLog {
 public:
  // The longest line, its NUL included.
  static constexpr int kLineSize = 1024;

  PerformanceLog() = default;
  ~PerformanceLog();
  PerformanceLog(const PerformanceLog&) = delete;
  PerformanceLog& operator=(const PerformanceLog&) = delete;

  // Opens fileName for appending, or creates it with the header line. false: it could be
  // neither opened nor created (no permission, a directory of that name, held by another run);
  // FailureText() says why, and OpenFailed() holds from then on.
  bool Open(const char* fileName);
  bool IsOpen() const { return file != nullptr; }
  bool OpenFailed() const { return openFailed; }

  // Formats one line with printf rules and appends it whole. The first line after a file that
  // does not end in a line break starts with "\r\n". false: nothing of the line reached the file
  // (not open, longer than kLineSize - 1 bytes, or the write failed), and it counts as lost.
  bool WriteLine(const char* format, ...) PERFWATCH_PRINTF_FORMAT(2, 3);

  // Cuts off what a failed line left in the file, flushes the file to disk and closes it, so
  // that an error that the file system reports late is not lost; later lines are lost. false:
  // a part of a line stays at the end, or the flush or the close failed; CloseFailureText()
  // says why.
  bool Close();

  // Waits for a write under way to end and lets no other start, for good, then closes the file
  // as Close does: the last thing before the process ends early.
  void Seal();

  // Lines that WriteLine could not append.
  int32_t LinesLost() const { return linesLost; }
  // Why the last failed open or write failed.
  const char* FailureText() const { return failure; }
  // Why closing the file failed; empty while it has not.
  const char* CloseFailureText() const { return closeFailure; }

 private:
  void CloseFile();

  LogFile* file = nullptr;
  LogLock lock;
  bool openFailed = false;
  bool needsLineBreak = false;
  int32_t linesLost = 0;
  char line[kLineSize] = {};
  char failure[kFailureTextSize] = {};
  char closeFailure[kFailureTextSize] = {};
};
