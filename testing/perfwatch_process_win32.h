#pragma once

#include <windows.h>

#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

namespace testing_support {

// The directory of this test program, ending in its separator.
inline std::string TestProgramDirectory() {
  char path[MAX_PATH];
  DWORD length = GetModuleFileNameA(nullptr, path, sizeof path);
  std::string self(path, length);
  return self.substr(0, self.find_last_of("\\/") + 1);
}

// perfwatch.exe as built: it sits beside this test program.
inline std::string PerfwatchPath() { return TestProgramDirectory() + "perfwatch.exe"; }

// The test build of perfwatch.exe, which can be stopped just before it names a new log: where
// PERFWATCH_PAUSE_BEFORE_NAMING=PREFIX is in its environment, it sets the event "PREFIX-reached"
// and waits for "PREFIX-go".
inline std::string PausablePerfwatchPath() {
  return TestProgramDirectory() + "perfwatch-pausable.exe";
}

// One perfwatch.exe process, started in a directory of the test's like any Windows program
// would be. program is the executable to start; environment holds "NAME=value" entries that
// replace or add to this process's own, for that process only.
class PerfwatchProcess {
 public:
  PerfwatchProcess(const std::filesystem::path& directory, const std::string& arguments,
                   const std::string& program = PerfwatchPath(),
                   const std::vector<std::string>& environment = {}) {
    std::string commandLine = "\"" + program + "\" " + arguments;
    STARTUPINFOA startup{};
    startup.cb = sizeof startup;
    std::string directoryText = directory.string();
    std::string block = EnvironmentBlock(environment);
    running = CreateProcessA(nullptr, &commandLine[0], nullptr, nullptr, FALSE, 0,
                             environment.empty() ? nullptr : &block[0], directoryText.c_str(),
                             &startup, &process) != 0;
  }
  ~PerfwatchProcess() {
    if (running) {
      Wait();
      CloseHandle(process.hProcess);
      CloseHandle(process.hThread);
    }
  }
  PerfwatchProcess(const PerfwatchProcess&) = delete;
  PerfwatchProcess& operator=(const PerfwatchProcess&) = delete;

  bool started() const { return running; }
  DWORD processId() const { return process.dwProcessId; }

  // The exit code, or STILL_ACTIVE when the process has not ended within the time.
  DWORD Wait(DWORD timeoutMs = 60000) {
    WaitForSingleObject(process.hProcess, timeoutMs);
    DWORD code = STILL_ACTIVE;
    GetExitCodeProcess(process.hProcess, &code);
    return code;
  }

  // Ends the process at once, as a kill or a power cut would, and waits until it has ended.
  void Kill() {
    TerminateProcess(process.hProcess, 9);
    WaitForSingleObject(process.hProcess, INFINITE);
  }

 private:
  // This process's environment with the given entries in place of those of their names.
  static std::string EnvironmentBlock(const std::vector<std::string>& entries) {
    std::string block;
    char* own = GetEnvironmentStringsA();
    for (const char* entry = own; entry != nullptr && *entry != '\0';
         entry += std::strlen(entry) + 1) {
      std::string text(entry);
      bool replaced = false;
      for (const std::string& added : entries) {
        replaced = replaced || _strnicmp(text.c_str(), added.c_str(), added.find('=') + 1) == 0;
      }
      if (!replaced) {
        block += text + '\0';
      }
    }
    FreeEnvironmentStringsA(own);
    for (const std::string& added : entries) {
      block += added + '\0';
    }
    return block + '\0';
  }

  PROCESS_INFORMATION process{};
  bool running = false;
};

}  // namespace testing_support
