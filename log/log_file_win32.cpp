#include <windows.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "log/log_file.h"

struct LogFile {
  HANDLE handle;
  LONGLONG end;         // everything up to here is whole lines; appends go here
  bool cutBackPending;  // a part of a failed append is still in the file, after end
};

namespace {

// How often a run whose creation found the name taken, and then found it gone again, tries anew.
constexpr int kCreationAttempts = 3;

// failure: "prefix: the system's text for error", or only that text when prefix is empty.
void SetFailure(char (&failure)[kFailureTextSize], DWORD error, const char* prefix = "") {
  DWORD start = 0;
  if (prefix[0] != '\0') {
    std::snprintf(failure, sizeof failure, "%s: ", prefix);
    start = static_cast<DWORD>(std::strlen(failure));
  }
  DWORD length = FormatMessageA(FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS, nullptr,
                                error, 0, failure + start, sizeof failure - start, nullptr);
  DWORD end = start + length;
  while (end > start &&
         (failure[end - 1] == '\n' || failure[end - 1] == '\r' || failure[end - 1] == '.')) {
    failure[--end] = '\0';
  }
  if (end == start) {
    std::snprintf(failure + start, sizeof failure - start, "error %lu",
                  static_cast<unsigned long>(error));
  }
}

HANDLE OpenFile(const char* name, DWORD disposition, DWORD access = GENERIC_READ | GENERIC_WRITE) {
  // Shared for reading only: a reader that follows the log opens it, while another run, which
  // asks to write, cannot open it as long as this one holds it.
  return CreateFileA(name, access, FILE_SHARE_READ, nullptr, disposition,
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

// Cuts off a part of a failed append that is still in the file. false: it stays; failure says
// why, after what.
bool CutBack(LogFile* file, char (&failure)[kFailureTextSize], const char* what) {
  if (!file->cutBackPending) {
    return true;
  }
  LARGE_INTEGER position;
  position.QuadPart = file->end;
  if (!SetFilePointerEx(file->handle, position, nullptr, FILE_BEGIN) ||
      !SetEndOfFile(file->handle)) {
    SetFailure(failure, GetLastError(), what);
    return false;
  }
  file->cutBackPending = false;
  return true;
}

#if defined(PERFWATCH_PAUSABLE_BUILD)
// Only in the test build of the program: where the environment names a pair of events, says
// that the new file is complete under its temporary name, and waits until the test lets the run
// go on to name it (or ends the run there).
void PauseBeforeNaming() {
  char prefix[64];
  DWORD length = GetEnvironmentVariableA("PERFWATCH_PAUSE_BEFORE_NAMING", prefix, sizeof prefix);
  if (length == 0 || length >= sizeof prefix) {
    return;
  }
  char eventName[96];
  std::snprintf(eventName, sizeof eventName, "%s-reached", prefix);
  HANDLE reached = OpenEventA(EVENT_MODIFY_STATE, FALSE, eventName);
  std::snprintf(eventName, sizeof eventName, "%s-go", prefix);
  HANDLE go = OpenEventA(SYNCHRONIZE, FALSE, eventName);
  if (reached != nullptr && go != nullptr) {
    SetEvent(reached);
    WaitForSingleObject(go, INFINITE);
  }
  if (reached != nullptr) {
    CloseHandle(reached);
  }
  if (go != nullptr) {
    CloseHandle(go);
  }
}
#else
void PauseBeforeNaming() {}
#endif

// Creates a file of a new name beside name, for the content of name: "DIR\.BASE.PID-N", the
// scheme of the Linux build. It is held without sharing, and can be renamed and deleted through
// its handle. INVALID_HANDLE_VALUE: the last error says why.
HANDLE CreateTemporaryFile(const char* name, char (&temporary)[MAX_PATH]) {
  const char* base = name;
  for (const char* at = name; *at != '\0'; ++at) {
    if (*at == '\\' || *at == '/' || *at == ':') {
      base = at + 1;
    }
  }
  for (int serial = 0; serial < 100; ++serial) {
    int length =
        std::snprintf(temporary, sizeof temporary, "%.*s.%s.%lu-%d", static_cast<int>(base - name),
                      name, base, static_cast<unsigned long>(GetCurrentProcessId()), serial);
    if (length < 0 || static_cast<size_t>(length) >= sizeof temporary) {
      SetLastError(ERROR_FILENAME_EXCED_RANGE);
      return INVALID_HANDLE_VALUE;
    }
    HANDLE handle = OpenFile(temporary, CREATE_NEW, GENERIC_READ | GENERIC_WRITE | DELETE);
    if (handle != INVALID_HANDLE_VALUE || GetLastError() != ERROR_FILE_EXISTS) {
      return handle;
    }
  }
  return INVALID_HANDLE_VALUE;
}

// Gives the file held as handle the name name, without replacing a file that has taken it
// meanwhile (ERROR_ALREADY_EXISTS then). The handle goes on holding it, so that no other program
// opens it in between. false: the last error says why.
bool NameHeldFile(HANDLE handle, const char* name) {
  alignas(FILE_RENAME_INFO) unsigned char
      buffer[sizeof(FILE_RENAME_INFO) + MAX_PATH * sizeof(WCHAR)] = {};
  FILE_RENAME_INFO* info = reinterpret_cast<FILE_RENAME_INFO*>(buffer);
  // The code page through which CreateFileA reads a name.
  int length = MultiByteToWideChar(AreFileApisANSI() ? CP_ACP : CP_OEMCP, 0, name, -1,
                                   info->FileName, MAX_PATH);
  if (length == 0) {
    return false;
  }
  info->ReplaceIfExists = FALSE;
  info->RootDirectory = nullptr;
  info->FileNameLength = static_cast<DWORD>(length - 1) * sizeof(WCHAR);
  return SetFileInformationByHandle(handle, FileRenameInfo, info, sizeof buffer) != 0;
}

// Deletes the file held as handle, which has the name temporary, and closes the handle.
void DeleteHeldFile(HANDLE handle, const char* temporary) {
  // Through the handle: the file is not shared, and the name could have gone to another file.
  FILE_DISPOSITION_INFO disposition{TRUE};
  bool deleting =
      SetFileInformationByHandle(handle, FileDispositionInfo, &disposition, sizeof disposition);
  CloseHandle(handle);
  if (!deleting) {
    DeleteFileA(temporary);
  }
}

// Creates name holding firstBytes. They are written into a file of a temporary name that gets
// the name only when complete, and that is held without sharing throughout, so that no run and
// no reader ever finds the file without them, and a failure leaves a file of neither name
// behind. Returns the handle that holds it, or INVALID_HANDLE_VALUE; *taken then says whether
// another file took the name first.
HANDLE CreateComplete(const char* name, const char* firstBytes, size_t firstSize, bool* taken,
                      char (&failure)[kFailureTextSize]) {
  *taken = false;
  char temporary[MAX_PATH];
  HANDLE handle = CreateTemporaryFile(name, temporary);
  if (handle == INVALID_HANDLE_VALUE) {
    SetFailure(failure, GetLastError());
    return INVALID_HANDLE_VALUE;
  }
  if (WriteAllAt(handle, firstBytes, firstSize, 0)) {
    PauseBeforeNaming();
    if (NameHeldFile(handle, name)) {
      return handle;
    }
  }
  DWORD error = GetLastError();
  DeleteHeldFile(handle, temporary);
  *taken = error == ERROR_ALREADY_EXISTS || error == ERROR_FILE_EXISTS;
  SetFailure(failure, error);
  return INVALID_HANDLE_VALUE;
}

}  // namespace

LogFileOpen OpenLogFile(const char* name, const char* firstBytes, size_t firstSize, LogFile** file,
                        char (&failure)[kFailureTextSize]) {
  *file = nullptr;
  LogFileOpen result = LogFileOpen::kOpened;
  HANDLE handle = INVALID_HANDLE_VALUE;
  for (int attempt = 1; handle == INVALID_HANDLE_VALUE; ++attempt) {
    handle = OpenFile(name, OPEN_EXISTING);
    if (handle != INVALID_HANDLE_VALUE) {
      break;
    }
    DWORD error = GetLastError();
    if (error != ERROR_FILE_NOT_FOUND || attempt > kCreationAttempts) {
      SetFailure(failure, error);
      return LogFileOpen::kFailed;
    }
    bool taken = false;
    handle = CreateComplete(name, firstBytes, firstSize, &taken, failure);
    if (handle != INVALID_HANDLE_VALUE) {
      result = LogFileOpen::kCreated;
    } else if (!taken) {
      return LogFileOpen::kFailed;
    }
    // Taken: another run created it meanwhile, so open it as a run that came a moment later.
  }
  LARGE_INTEGER size;
  if (!GetFileSizeEx(handle, &size)) {
    SetFailure(failure, GetLastError());
    CloseHandle(handle);
    return LogFileOpen::kFailed;
  }
  *file = static_cast<LogFile*>(std::malloc(sizeof(LogFile)));
  if (*file != nullptr) {
    **file = LogFile{handle, size.QuadPart, false};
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
  // Bytes after a part of a line would join it into one corrupt row.
  if (!CutBack(file, failure, "a part of an earlier line could not be cut off")) {
    return false;
  }
  if (WriteAllAt(file->handle, data, size, file->end)) {
    file->end += static_cast<LONGLONG>(size);
    return true;
  }
  SetFailure(failure, GetLastError());
  file->cutBackPending = true;
  char ignored[kFailureTextSize];
  CutBack(file, ignored, "");
  return false;
}

bool CloseLogFile(LogFile* file, char (&failure)[kFailureTextSize]) {
  bool clean = CutBack(file, failure, "a part of a line is left at its end");
  if (!FlushFileBuffers(file->handle) && clean) {
    clean = false;
    SetFailure(failure, GetLastError());
  }
  if (!CloseHandle(file->handle) && clean) {
    clean = false;
    SetFailure(failure, GetLastError());
  }
  std::free(file);
  return clean;
}
