#pragma once

#include <cstddef>

// The platform's side of the log: one file, opened for appending and held for the life of the
// run. Implemented by the platforms (log_file_posix.cpp, log_file_win32.cpp).
struct LogFile;

// Room for the reason of a failure, e.g. "Permission denied", and its NUL.
constexpr size_t kFailureTextSize = 256;

enum class LogFileOpen { kOpened, kCreated, kFailed };

// Opens the file name for appending and holds it against other writers until CloseLogFile or
// the end of the process. Where no file of that name exists, creates it with firstBytes as its
// content; no other program sees the new file without them. On failure *file is null and
// failure holds the reason; an existing file is never emptied.
LogFileOpen OpenLogFile(const char* name, const char* firstBytes, size_t firstSize, LogFile** file,
                        char (&failure)[kFailureTextSize]);

// The last byte of the file, or -1 when it is empty or cannot be read.
int LastLogFileByte(LogFile* file);

// Appends size bytes at the end of the file, all or nothing: a failed or short write is cut
// back off. false: the file is as it was; failure holds the reason.
bool AppendToLogFile(LogFile* file, const char* data, size_t size,
                     char (&failure)[kFailureTextSize]);

void CloseLogFile(LogFile* file);
