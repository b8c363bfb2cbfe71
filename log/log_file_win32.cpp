#include <windows.h>

#include <cstdio>
#include <cstdlib>

#include "log/log_file.h"

struct LogFile {
  HANDLE handle;
  LONGLONG end;  // everything up to here is whole lines; appends go here
};

namespace {

void SetFailure(char (&failure)[kFailureTextSize], DWORD error) {
  DWORD length = FormatMessageA(FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS, nullptr,
                                error, 0, failure, sizeof failure, nullptr);
  while (length > 0 && (failure[length - 1] == '\n' || failure[length - 1] == '\r' ||
                        failure[length - 1] == '.')) {
    failure[--length] = '\0';
  }
  if (length == 0) {
    std::snprintf(failure, sizeof failure, "error %lu", static_cast<unsigned long>(error));
  }
}

HANDLE OpenFile(const char* name, DWORD disposition) {
  // No sharing: while a run lasts, no other program opens the file.
  return CreateFileA(name, GENERIC_READ | GENERIC_WRITE, 0, nullptr, disposition,
                     FILE_ATTRIBUTE_NORMAL | FILE_FLAG_SEQUENTIAL_SCAN, nullptr);
}

bool WriteAllAt(HANDLE handle, const char* data, size_t size, LONGLONG at) {
  LARGE_INTEGER position;
  position.QuadPart = at;
  if (!SetFilePointerEx(handle, position, nullptr, FILE_BEGIN)) {
    return false;
  }
  while (size > 0) {
    DWORD written = 0;
    if (!WriteFile(handle, data, static_cast<DWORD>(size), &written, nullptr)) {
      return false;
    }
    if (written == 0) {
      SetLastError(ERROR_WRITE_FAULT);
      return false;
    }
    data += written;
    size -= written;
  }
  return true;
}

bool CutBackTo(HANDLE handle, LONGLONG end) {
  LARGE_INTEGER position;
  position.QuadPart = end;
  return SetFilePointerEx(handle, position, nullptr, FILE_BEGIN) && SetEndOfFile(handle);
}

}  // namespace

LogFileOpen OpenLogFile(const char* name, const char* firstBytes, size_t firstSize, LogFile** file,
                        char (&failure)[kFailureTextSize]) {
  *file = nullptr;
  LogFileOpen result = LogFileOpen::kOpened;
  HANDLE handle = OpenFile(name, OPEN_EXISTING);
  if (handle == INVALID_HANDLE_VALUE) {
    // Only where there is no file of that name: an existing one is never emptied.
    handle = OpenFile(name, CREATE_NEW);
    if (handle == INVALID_HANDLE_VALUE) {
      SetFailure(failure, GetLastError());
      return LogFileOpen::kFailed;
    }
    result = LogFileOpen::kCreated;
    // Held without sharing from its creation, so nobody sees it before its first bytes.
    if (!WriteAllAt(handle, firstBytes, firstSize, 0)) {
      SetFailure(failure, GetLastError());
      CloseHandle(handle);
      DeleteFileA(name);
      return LogFileOpen::kFailed;
    }
  }
  LARGE_INTEGER size;
  if (!GetFileSizeEx(handle, &size)) {
    SetFailure(failure, GetLastError());
    CloseHandle(handle);
    return LogFileOpen::kFailed;
  }
  *file = static_cast<LogFile*>(std::malloc(sizeof(LogFile)));
  if (*file != nullptr) {
    **file = LogFile{handle, size.QuadPart};
  } else {
    SetFailure(failure, ERROR_NOT_ENOUGH_MEMORY);
    CloseHandle(handle);
    return LogFileOpen::kFailed;
  }
  return result;
}

int LastLogFileByte(LogFile* file) {
  LARGE_INTEGER position;
  position.QuadPart = file->end - 1;
  unsigned char last = 0;
  DWORD got = 0;
  if (file->end == 0 || !SetFilePointerEx(file->handle, position, nullptr, FILE_BEGIN) ||
      !ReadFile(file->handle, &last, 1, &got, nullptr) || got != 1) {
    return -1;
  }
  return last;
}

bool AppendToLogFile(LogFile* file, const char* data, size_t size,
                     char (&failure)[kFailureTextSize]) {
  if (WriteAllAt(file->handle, data, size, file->end)) {
    file->end += static_cast<LONGLONG>(size);
    return true;
  }
  SetFailure(failure, GetLastError());
  // Whatever part of the line made it in goes again, so the file ends with a whole line.
  CutBackTo(file->handle, file->end);
  return false;
}

void CloseLogFile(LogFile* file) {
  CloseHandle(file->handle);
  std::free(file);
}
