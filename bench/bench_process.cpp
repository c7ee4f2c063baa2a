/*
 * Starts the program under test in a child process and measures it from just before the fork until
 * it has been reaped. One way detaches it from any terminal; the other gives it a pseudo-terminal,
 * drains its output and answers its cursor queries. Both share the same exec and wait helpers.
 */
#include "bench_process.h"

#include <fcntl.h>
#include <poll.h>
#include <pty.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <string_view>

namespace bench {

namespace {

using Clock = std::chrono::steady_clock;

constexpr std::string_view kCursorQuery = "\x1b[6n";
constexpr std::string_view kCursorReply = "\x1b[1;1R";

[[noreturn]] void Exec(const std::string& dir, const std::vector<std::string>& args) {
  // Failures leave through _exit, so the child does not run the parent's exit handlers or flush
  // its copied buffers. 126 means the directory could not be entered, 127 that exec failed.
  if (chdir(dir.c_str()) != 0) _exit(126);
  std::vector<std::string> copies = args;
  std::string program = LISTUPD_PATH;
  std::vector<char*> argv{program.data()};
  for (std::string& a : copies) argv.push_back(a.data());
  argv.push_back(nullptr);
  execv(program.c_str(), argv.data());
  _exit(127);
}

int Wait(pid_t pid) {
  int status = 0;
  waitpid(pid, &status, 0);
  // A child killed by a signal has no exit status and yields -1.
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

double Since(Clock::time_point start) {
  return std::chrono::duration<double>(Clock::now() - start).count();
}

}  // namespace

ProcessRun RunDetached(const std::string& dir, const std::vector<std::string>& args) {
  Clock::time_point start = Clock::now();
  pid_t pid = fork();
  if (pid == 0) {
    // The new session has no controlling terminal, so the child cannot reach the caller's through
    // /dev/tty.
    setsid();
    int null_fd = open("/dev/null", O_RDWR);
    dup2(null_fd, 0);
    dup2(null_fd, 1);
    dup2(null_fd, 2);
    Exec(dir, args);
  }
  ProcessRun run;
  run.exit_status = Wait(pid);
  run.seconds = Since(start);
  return run;
}

ProcessRun RunOnPty(const std::string& dir, const std::vector<std::string>& args, int columns,
                    int rows) {
  winsize size{};
  size.ws_col = static_cast<unsigned short>(columns);
  size.ws_row = static_cast<unsigned short>(rows);
  Clock::time_point start = Clock::now();
  int master = -1;
  pid_t pid = forkpty(&master, nullptr, nullptr, &size);
  if (pid == 0) {
    setenv("TERM", "xterm", 1);
    Exec(dir, args);
  }
  ProcessRun run;
  std::string tail;  // the last bytes, so that a query split over two reads is still seen
  char buffer[65536];
  for (;;) {
    pollfd p{master, POLLIN, 0};
    if (poll(&p, 1, 60000) <= 0) break;
    ssize_t n = read(master, buffer, sizeof buffer);
    // On Linux the read fails with EIO once the child's side is closed, which is the normal end of
    // the loop.
    if (n <= 0) break;
    run.terminal_bytes += static_cast<size_t>(n);
    tail.append(buffer, static_cast<size_t>(n));
    if (tail.find(kCursorQuery) != std::string::npos) {
      if (write(master, kCursorReply.data(), kCursorReply.size()) < 0) break;
      // Forget the answered query, or the next read would find it again.
      tail.clear();
    }
    if (tail.size() > kCursorQuery.size()) tail.erase(0, tail.size() - kCursorQuery.size());
  }
  run.exit_status = Wait(pid);
  run.seconds = Since(start);
  // Closed only after the wait, since closing the master hangs up the child's terminal.
  close(master);
  return run;
}

}  // namespace bench
