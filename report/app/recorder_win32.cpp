/*
 * Starts the recorder as a child process, watches it through its process handle and ends it by
 * closing its window. Start stores the handle and the process ID; Running and Stop wait on the
 * handle and keep the exit code, and the destructor stops what still runs before it closes the
 * handle. Apart from that, a console handler notes stop requests in atomics, which StopRequested
 * reads.
 */
#include <windows.h>

#include <atomic>
#include <string>

#include "report/app/recorder.h"
#include "report/text_encoding.h"

namespace {

// Atomic because Windows calls the console handler on a thread of its own.
std::atomic<bool> stopRequested{false};
std::atomic<int> stops{0};

// The recorder's hidden window (app/main_win32.cpp), whose closing stops its run.
constexpr wchar_t kWindowClass[] = L"VORTANGLEBRIX";

// Carries the wanted process ID into the EnumWindows callback and the window found back out; found
// stays null when none matches.
struct WindowSearch {
  DWORD processId;
  HWND found;
};

// Both the owner and the class must match, so that another recorder running at the same time is
// not closed instead. FALSE ends the enumeration at the first match, TRUE goes on to the next
// window.
BOOL CALLBACK FindRecorderWindow(HWND window, LPARAM parameter) {
  auto* search = reinterpret_cast<WindowSearch*>(parameter);
  DWORD owner = 0;
  GetWindowThreadProcessId(window, &owner);
  wchar_t name[64] = L"";
  if (owner == search->processId && GetClassNameW(window, name, 64) > 0 &&
      std::wstring(name) == kWindowClass) {
    search->found = window;
    return FALSE;
  }
  return TRUE;
}

// perfwatch.exe beside this program, or the one that the search path finds.
std::wstring RecorderPath() {
  wchar_t self[MAX_PATH];
  DWORD length = GetModuleFileNameW(nullptr, self, MAX_PATH);
  std::wstring path(self, length);
  path = path.substr(0, path.find_last_of(L"\\/") + 1) + L"perfwatch.exe";
  if (GetFileAttributesW(path.c_str()) != INVALID_FILE_ATTRIBUTES) {
    return path;
  }
  wchar_t found[MAX_PATH];
  if (SearchPathW(nullptr, L"perfwatch.exe", nullptr, MAX_PATH, found, nullptr) > 0) {
    return found;
  }
  return L"perfwatch.exe";
}

BOOL WINAPI ConsoleStop(DWORD) {
  stopRequested = true;
  // A second stop ends the program, as it would without the following.
  return stops++ == 0 ? TRUE : FALSE;
}

}  // namespace

Recorder::~Recorder() {
  if (process > 0 && Running()) {
    Stop();
  }
  if (process > 0) {
    CloseHandle(reinterpret_cast<HANDLE>(process));
  }
}

bool Recorder::Start(const std::string& commandLine, std::string* failure) {
  const std::wstring path = RecorderPath();
  // Windows' wchar_t is 16 bits wide like char16_t, so the units can be copied one by one,
  // surrogate pairs included.
  const std::u16string line = Utf8ToUtf16(commandLine);
  // The quotes keep a path with spaces together as the first argument. CreateProcessW may write
  // into this buffer, so it has to be a modifiable string.
  std::wstring full = L"\"" + path + L"\" " + std::wstring(line.begin(), line.end());
  STARTUPINFOW startup{};
  startup.cb = sizeof startup;
  PROCESS_INFORMATION information{};
  if (!CreateProcessW(path.c_str(), &full[0], nullptr, nullptr, FALSE, 0, nullptr, nullptr,
                      &startup, &information)) {
    const DWORD error = GetLastError();
    *failure = "cannot start " + Utf16ToUtf8(std::u16string(path.begin(), path.end())) + ": " +
               Win32ErrorText(error);
    return false;
  }
  // The thread handle has no further use; the process handle stays open until the destructor,
  // which also keeps Windows from giving the process ID to another process meanwhile.
  CloseHandle(information.hThread);
  process = reinterpret_cast<long long>(information.hProcess);
  processId = information.dwProcessId;
  return true;
}

bool Recorder::Running() {
  if (process <= 0 || exitCode >= 0) {
    return false;
  }
  HANDLE handle = reinterpret_cast<HANDLE>(process);
  // A timeout of 0 asks without waiting: WAIT_TIMEOUT means that the process has not ended.
  if (WaitForSingleObject(handle, 0) == WAIT_TIMEOUT) {
    return true;
  }
  DWORD code = 0;
  GetExitCodeProcess(handle, &code);
  exitCode = static_cast<int>(code);
  return false;
}

// The Windows recorder has no console, and so nothing to tell.
void Recorder::Wait(int milliseconds, const RecorderLine&) {
  Sleep(static_cast<DWORD>(milliseconds));
}

void Recorder::Stop(const RecorderLine&) {
  if (process <= 0 || exitCode >= 0) {
    return;
  }
  HANDLE handle = reinterpret_cast<HANDLE>(process);
  if (!stopped) {
    stopped = true;
    // Its window may not exist yet in its first moments: looked for until it does, or until the
    // recorder has ended without one.
    while (WaitForSingleObject(handle, 50) == WAIT_TIMEOUT) {
      WindowSearch search{processId, nullptr};
      EnumWindows(FindRecorderWindow, reinterpret_cast<LPARAM>(&search));
      if (search.found != nullptr) {
        PostMessageW(search.found, WM_CLOSE, 0, 0);
        break;
      }
    }
  }
  WaitForSingleObject(handle, INFINITE);
  DWORD code = 0;
  GetExitCodeProcess(handle, &code);
  exitCode = static_cast<int>(code);
}

bool FileIsRecorded(const FollowedFile&, long long pid) {
  if (pid <= 0) {
    return false;
  }
  // SYNCHRONIZE is the one right that waiting needs. A process that cannot be opened counts as not
  // recording.
  HANDLE handle = OpenProcess(SYNCHRONIZE, FALSE, static_cast<DWORD>(pid));
  if (handle == nullptr) {
    return false;
  }
  const bool running = WaitForSingleObject(handle, 0) == WAIT_TIMEOUT;
  CloseHandle(handle);
  return running;
}

void CatchStopSignals() { SetConsoleCtrlHandler(ConsoleStop, TRUE); }

bool StopRequested() { return stopRequested.load(); }
