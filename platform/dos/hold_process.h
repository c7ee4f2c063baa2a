#ifndef LISTUPD_PLATFORM_DOS_HOLD_PROCESS_H_
#define LISTUPD_PLATFORM_DOS_HOLD_PROCESS_H_

// For tests: a holdfile process (tests/holdfile.cpp) that holds a file open through the DOS
// services in a given mode, so that a test meets a real conflict with another process.

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <string>
#include <vector>

extern char** environ;

namespace dos {

// The holdfile program of the build: $LISTUPD_BUILD_DIR/holdfile.
inline std::string HoldFileProgram() {
  const char* build_dir = std::getenv("LISTUPD_BUILD_DIR");
  return std::string(build_dir != nullptr ? build_dir : ".") + "/holdfile";
}

class HoldProcess {
 public:
  // Starts holdfile with Arguments (see tests/holdfile.cpp) and waits for its first line.
  explicit HoldProcess(const std::vector<std::string>& arguments) {
    int to_child[2], from_child[2];
    if (pipe2(to_child, O_CLOEXEC) != 0) return;
    if (pipe2(from_child, O_CLOEXEC) != 0) {
      close(to_child[0]);
      close(to_child[1]);
      return;
    }
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, to_child[0], STDIN_FILENO);
    posix_spawn_file_actions_adddup2(&actions, from_child[1], STDOUT_FILENO);
    std::string program = HoldFileProgram();
    std::vector<char*> argv;
    argv.push_back(program.data());
    std::vector<std::string> copies = arguments;
    for (std::string& argument : copies) argv.push_back(argument.data());
    argv.push_back(nullptr);
    if (posix_spawn(&pid_, program.c_str(), &actions, nullptr, argv.data(), environ) != 0) {
      pid_ = -1;
    }
    posix_spawn_file_actions_destroy(&actions);
    close(to_child[0]);
    close(from_child[1]);
    input_ = to_child[1];
    char c;
    while (read(from_child[0], &c, 1) == 1 && c != '\n') reply_ += c;
    close(from_child[0]);
  }
  HoldProcess(const HoldProcess&) = delete;
  HoldProcess& operator=(const HoldProcess&) = delete;
  ~HoldProcess() { Release(); }

  // "ready" when the file is held, "error N" with DOS's code otherwise.
  const std::string& reply() const { return reply_; }
  bool ready() const { return reply_ == "ready"; }

  // Ends the process at once with SIGKILL (it closes nothing itself: the host drops what it
  // held), and waits for it.
  void Kill() {
    if (pid_ > 0) {
      kill(pid_, SIGKILL);
      waitpid(pid_, nullptr, 0);
      pid_ = -1;
    }
    Release();
  }

  // Lets the process close the file and end, and waits for it. Returns its exit status.
  int Release() {
    if (input_ >= 0) {
      close(input_);
      input_ = -1;
    }
    if (pid_ > 0) {
      int status = 0;
      waitpid(pid_, &status, 0);
      pid_ = -1;
      exit_status_ = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    }
    return exit_status_;
  }

 private:
  pid_t pid_ = -1;
  int input_ = -1;
  int exit_status_ = -1;
  std::string reply_;
};

}  // namespace dos

#endif  // LISTUPD_PLATFORM_DOS_HOLD_PROCESS_H_
