#pragma once

#include <signal.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <functional>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "testing/child_process_posix.h"
#include "testing/temp_dir.h"

namespace testing_support {

// One perfwatch process, started in a directory of the test's. prepare, when given, runs in the
// new process just before perfwatch is started in it, and returns false to give up. wrapper,
// when given, is a program and its first arguments that start perfwatch (such as strace); pid()
// is then the wrapper's.
class PerfwatchProcess {
 public:
  PerfwatchProcess(const std::filesystem::path& directory,
                   const std::vector<std::string>& arguments, rlim_t fileSizeLimit = RLIM_INFINITY,
                   const std::function<bool()>& prepare = nullptr,
                   const std::vector<std::string>& wrapper = {}) {
    int errors[2];
    if (pipe(errors) != 0) {
      return;
    }
    std::vector<char*> argv;
    for (const std::string& part : wrapper) {
      argv.push_back(const_cast<char*>(part.c_str()));
    }
    argv.push_back(const_cast<char*>(PERFWATCH_BINARY));
    for (const std::string& argument : arguments) {
      argv.push_back(const_cast<char*>(argument.c_str()));
    }
    argv.push_back(nullptr);
    processId = fork();
    if (processId == 0) {
      dup2(errors[1], 2);
      rlimit limit{fileSizeLimit, fileSizeLimit};
      if (chdir(directory.c_str()) != 0 || setrlimit(RLIMIT_FSIZE, &limit) != 0 ||
          (prepare && !prepare())) {
        _exit(99);
      }
      execvp(argv[0], argv.data());
      _exit(98);
    }
    close(errors[1]);
    errorPipe = errors[0];
  }
  ~PerfwatchProcess() { Wait(); }
  PerfwatchProcess(const PerfwatchProcess&) = delete;
  PerfwatchProcess& operator=(const PerfwatchProcess&) = delete;

  pid_t pid() const { return processId; }
  void Signal(int number) { kill(processId, number); }

  // Waits for the end; returns the exit code, or -1 when the process did not exit normally.
  int Wait() {
    if (!waited) {
      char buffer[256];
      ssize_t got;
      while ((got = read(errorPipe, buffer, sizeof buffer)) > 0) {
        errorText.append(buffer, static_cast<size_t>(got));
      }
      close(errorPipe);
      waitpid(processId, &exitStatus, 0);
      waited = true;
    }
    return WIFEXITED(exitStatus) ? WEXITSTATUS(exitStatus) : -1;
  }
  // The signal that ended the process, or 0.
  int TermSignal() {
    Wait();
    return WIFSIGNALED(exitStatus) ? WTERMSIG(exitStatus) : 0;
  }
  const std::string& Stderr() {
    Wait();
    return errorText;
  }

 private:
  pid_t processId = -1;
  int errorPipe = -1;
  bool waited = false;
  int exitStatus = 0;
  std::string errorText;
};

inline constexpr char kLogHeaderLine[] = "TIME,MEM,VMEM,TREADS,COMMENTS\r\n";

inline std::vector<std::string> Lines(const std::string& text) {
  std::vector<std::string> lines;
  std::istringstream in(text);
  for (std::string line; std::getline(in, line);) {
    lines.push_back(line);
  }
  return lines;
}

// The comma-separated fields of a line, without its "\r".
inline std::vector<std::string> Fields(std::string line) {
  if (!line.empty() && line.back() == '\r') {
    line.pop_back();
  }
  std::vector<std::string> fields;
  size_t start = 0;
  for (size_t comma; (comma = line.find(',', start)) != std::string::npos; start = comma + 1) {
    fields.push_back(line.substr(start, comma - start));
  }
  fields.push_back(line.substr(start));
  return fields;
}

// Every line ends in "\r\n", and the text holds nothing after the last one.
inline bool OnlyWholeLines(const std::string& text) {
  if (!text.empty() && text.back() != '\n') {
    return false;
  }
  for (const std::string& line : Lines(text)) {
    if (line.empty() || line.back() != '\r') {
      return false;
    }
  }
  return true;
}

// Waits up to 10 s for the file to hold at least lines lines.
inline void WaitForLines(const std::string& path, size_t lines) {
  for (int i = 0; i < 1000 && Lines(ReadFile(path)).size() < lines; ++i) {
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
}

}  // namespace testing_support
