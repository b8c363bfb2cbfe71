#pragma once

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <memory>
#include <string>
#include <vector>

extern char** environ;

namespace testing_support {

// A child process of the test, started from a program and its arguments. Its standard input
// is a pipe from the test: closing it ends a perfwatch-test-child.
class ChildProcess {
 public:
  // Starts program with arguments (argv[0] first). With waitForReady, returns once the child
  // has printed a line on its standard output.
  ChildProcess(const std::string& program, const std::vector<std::string>& arguments,
               bool waitForReady = true) {
    int input[2];
    int output[2];
    if (pipe2(input, O_CLOEXEC) != 0 || pipe2(output, O_CLOEXEC) != 0) {
      return;
    }
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, input[0], 0);
    posix_spawn_file_actions_adddup2(&actions, output[1], 1);
    std::vector<char*> argv;
    for (const std::string& argument : arguments) {
      argv.push_back(const_cast<char*>(argument.c_str()));
    }
    argv.push_back(nullptr);
    if (posix_spawn(&processId, program.c_str(), &actions, nullptr, argv.data(), environ) != 0) {
      processId = -1;
    }
    posix_spawn_file_actions_destroy(&actions);
    close(input[0]);
    close(output[1]);
    toChild = input[1];
    fromChild = output[0];
    if (processId > 0 && waitForReady) {
      char c = 0;
      while (read(fromChild, &c, 1) == 1 && c != '\n') {
      }
    }
  }
  ~ChildProcess() {
    Stop();
    Reap();
    if (fromChild >= 0) {
      close(fromChild);
    }
  }
  ChildProcess(const ChildProcess&) = delete;
  ChildProcess& operator=(const ChildProcess&) = delete;

  pid_t pid() const { return processId; }
  bool started() const { return processId > 0; }

  // Sends a perfwatch-test-child one command line and returns its answer ("ok" mostly).
  std::string Command(const std::string& command) {
    std::string line = command + "\n";
    if (write(toChild, line.data(), line.size()) != static_cast<ssize_t>(line.size())) {
      return "";
    }
    std::string answer;
    char c = 0;
    while (read(fromChild, &c, 1) == 1 && c != '\n') {
      answer += c;
    }
    return answer;
  }
  // Has a perfwatch-test-child hold mebibytes MiB of private memory; true once it does.
  bool Resize(int mebibytes) { return Command(std::to_string(mebibytes)) == "ok"; }

  // Closes the child's input; a perfwatch-test-child then ends, and stays a zombie until Reap.
  void Stop() {
    if (toChild >= 0) {
      close(toChild);
      toChild = -1;
    }
  }
  // Waits for the child to end and returns its wait status.
  int Reap() {
    if (processId > 0 && !reaped) {
      waitpid(processId, &exitStatus, 0);
      reaped = true;
    }
    return exitStatus;
  }
  // Waits until the child has ended, without reaping it.
  void WaitUntilEnded() {
    siginfo_t info;
    if (processId > 0 && !reaped) {
      waitid(P_PID, static_cast<id_t>(processId), &info, WEXITED | WNOWAIT);
    }
  }

 private:
  pid_t processId = -1;
  int toChild = -1;
  int fromChild = -1;
  bool reaped = false;
  int exitStatus = 0;
};

// A process name for a perfwatch-test-child started with it as argv[0], unique to one test:
// the kernel cuts the command name to "perfwatch-test-", so the name comes from argv[0].
inline std::string UniqueName(const char* what) {
  return "perfwatch-test-" + std::string(what) + "-" + std::to_string(getpid());
}

#if defined(PERFWATCH_TEST_CHILD)
// A perfwatch-test-child under the counter name name (see UniqueName), with threads threads in
// all and mebibytes MiB of touched private memory, ready when this returns.
inline std::unique_ptr<ChildProcess> StartTestChild(const std::string& name, int threads,
                                                    int mebibytes = 0) {
  return std::make_unique<ChildProcess>(
      PERFWATCH_TEST_CHILD, std::vector<std::string>{"/any/dir/" + name, std::to_string(threads),
                                                     std::to_string(mebibytes)});
}
#endif

}  // namespace testing_support
