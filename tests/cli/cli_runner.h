// Runs the built velmora-cli as a child process and captures what it says,
// for tests of the command-line contract.

#ifndef VELMORA_TESTS_CLI_CLI_RUNNER_H_
#define VELMORA_TESTS_CLI_CLI_RUNNER_H_

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <fstream>
#include <iterator>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

extern char** environ;

namespace velmora::fixtures {

struct CliResult {
  int exitCode = -1;  // -1 when the process did not exit normally
  std::string out;
  std::string err;
  long peakRssKb = 0;     // the process's peak resident memory
  bool timedOut = false;  // killed by WaitAtMost for outliving its limit
};

// velmora-cli running as a child process, for tests that act on it while
// it runs (signals); stdout and stderr go to files in `scratchDir`, or
// stderr to `stderrFd` when one is given (a terminal, say).
class CliProcess {
 public:
  CliProcess(const std::vector<std::string>& args,
             const std::string& scratchDir, int stderrFd = -1)
      : outPath_(scratchDir + "/cli-stdout"),
        errPath_(scratchDir + "/cli-stderr") {
    std::vector<std::string> argStore = {VELMORA_CLI_PATH};
    argStore.insert(argStore.end(), args.begin(), args.end());
    std::vector<char*> argv;
    for (std::string& arg : argStore) argv.push_back(arg.data());
    argv.push_back(nullptr);

    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, STDIN_FILENO, "/dev/null",
                                     O_RDONLY, 0);
    posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, outPath_.c_str(),
                                     O_WRONLY | O_CREAT | O_TRUNC, 0600);
    if (stderrFd >= 0) {
      posix_spawn_file_actions_adddup2(&actions, stderrFd, STDERR_FILENO);
    } else {
      posix_spawn_file_actions_addopen(&actions, STDERR_FILENO,
                                       errPath_.c_str(),
                                       O_WRONLY | O_CREAT | O_TRUNC, 0600);
    }
    const int spawnError =
        posix_spawn(&pid_, argv[0], &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    if (spawnError != 0)
      throw std::runtime_error("cannot start " + argStore[0]);
  }

  ~CliProcess() {
    if (pid_ > 0) {
      kill(pid_, SIGKILL);
      Wait();
    }
  }

  CliProcess(const CliProcess&) = delete;
  CliProcess& operator=(const CliProcess&) = delete;

  void Signal(int signal) const { kill(pid_, signal); }
  pid_t pid() const { return pid_; }

  // What the process has written to stderr so far.
  std::string ErrSoFar() const { return Slurp(errPath_); }

  // Waits for the process to end and returns what it said.
  CliResult Wait() {
    int status = 0;
    struct rusage usage = {};
    while (wait4(pid_, &status, 0, &usage) < 0) {
      if (errno != EINTR) throw std::runtime_error("lost velmora-cli");
    }
    pid_ = -1;
    CliResult result;
    if (WIFEXITED(status)) result.exitCode = WEXITSTATUS(status);
    result.peakRssKb = usage.ru_maxrss;
    result.out = Slurp(outPath_);
    result.err = Slurp(errPath_);
    return result;
  }

  // As Wait, but a process still running after `limit` is killed, and the
  // result says so: for runs that must not hang.
  CliResult WaitAtMost(std::chrono::seconds limit) {
    const auto deadline = std::chrono::steady_clock::now() + limit;
    bool killed = false;
    for (;;) {
      siginfo_t info = {};
      // Looks without reaping, so that Wait can still collect the usage.
      if (waitid(P_PID, pid_, &info, WEXITED | WNOHANG | WNOWAIT) == 0 &&
          info.si_pid == pid_) {
        break;
      }
      if (std::chrono::steady_clock::now() > deadline) {
        kill(pid_, SIGKILL);
        killed = true;
        break;
      }
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    CliResult result = Wait();
    result.timedOut = killed;
    return result;
  }

  static std::string Slurp(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
  }

 private:
  std::string outPath_;
  std::string errPath_;
  pid_t pid_ = -1;
};

// Runs velmora-cli with `args` to its end; stdout and stderr go to files in
// `scratchDir`, which must exist.
inline CliResult RunCli(const std::vector<std::string>& args,
                        const std::string& scratchDir) {
  return CliProcess(args, scratchDir).Wait();
}

}  // namespace velmora::fixtures

#endif  // VELMORA_TESTS_CLI_CLI_RUNNER_H_
