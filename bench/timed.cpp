// timed: runs a program the way the whole-run benchmark needs and prints its wall time in
// seconds and its peak memory in KB.
//
//   timed detached DIR PROGRAM ARGS... [+ PROGRAM ARGS...]...
//                                        new session, no terminal; input, output and error on
//                                        /dev/null; programs separated by a lone "+" run one
//                                        after another (a batch of runs): the time is theirs
//                                        together, the memory the largest peak of one
//   timed pty DIR PROGRAM ARGS...        on an 80x25 pseudo-terminal whose reader drains it and
//                                        answers a cursor position query (ESC[6n) with ESC[1;1R;
//                                        a third number is the bytes read from the terminal
#include <fcntl.h>
#include <poll.h>
#include <pty.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <string_view>

namespace {

constexpr std::string_view kCursorQuery = "\x1b[6n";
constexpr std::string_view kCursorReply = "\x1b[1;1R";

// Runs Argv in Dir; a program named by a relative path is found from where timed started.
[[noreturn]] void Exec(const char* dir, char** argv) {
  char program[4096];
  if (realpath(argv[0], program) == nullptr) _exit(127);
  if (chdir(dir) != 0) _exit(126);
  execv(program, argv);
  _exit(127);
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 4 || (std::strcmp(argv[1], "detached") != 0 && std::strcmp(argv[1], "pty") != 0)) {
    std::fprintf(stderr, "usage: timed detached|pty DIR PROGRAM ARGS...\n");
    return 2;
  }
  const bool on_pty = std::strcmp(argv[1], "pty") == 0;
  const auto start = std::chrono::steady_clock::now();
  pid_t pid;
  int master = -1;
  unsigned long long terminal_bytes = 0;
  if (on_pty) {
    winsize size{};
    size.ws_col = 80;
    size.ws_row = 25;
    pid = forkpty(&master, nullptr, nullptr, &size);
    if (pid == 0) {
      setenv("TERM", "xterm", 1);
      Exec(argv[2], argv + 3);
    }
    std::string tail;  // a query split over two reads is still seen
    char buffer[65536];
    for (;;) {
      pollfd p{master, POLLIN, 0};
      if (poll(&p, 1, 120000) <= 0) break;
      const ssize_t n = read(master, buffer, sizeof buffer);
      if (n <= 0) break;
      terminal_bytes += static_cast<unsigned long long>(n);
      tail.append(buffer, static_cast<size_t>(n));
      if (tail.find(kCursorQuery) != std::string::npos) {
        if (write(master, kCursorReply.data(), kCursorReply.size()) < 0) break;
        tail.clear();
      }
      if (tail.size() > kCursorQuery.size()) tail.erase(0, tail.size() - kCursorQuery.size());
    }
  } else {
    // Each program in turn; the first that fails gives the status.
    int failed = 0;
    long peak = 0;
    for (int first = 3; first < argc;) {
      int end = first;
      while (end < argc && std::strcmp(argv[end], "+") != 0) ++end;
      if (end < argc) argv[end] = nullptr;
      pid = fork();
      if (pid == 0) {
        setsid();
        const int null_fd = open("/dev/null", O_RDWR);
        dup2(null_fd, 0);
        dup2(null_fd, 1);
        dup2(null_fd, 2);
        Exec(argv[2], argv + first);
      }
      int status = 0;
      rusage usage{};
      wait4(pid, &status, 0, &usage);
      peak = std::max(peak, usage.ru_maxrss);
      const int code = WIFEXITED(status) ? WEXITSTATUS(status) : 1;
      if (failed == 0) failed = code;
      first = end + 1;
    }
    const double seconds =
        std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    std::printf("%.6f %ld\n", seconds, peak);
    return failed;
  }
  int status = 0;
  rusage usage{};
  wait4(pid, &status, 0, &usage);
  const double seconds =
      std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  if (master >= 0) close(master);
  if (on_pty) {
    std::printf("%.6f %ld %llu\n", seconds, usage.ru_maxrss, terminal_bytes);
  } else {
    std::printf("%.6f %ld\n", seconds, usage.ru_maxrss);
  }
  return WIFEXITED(status) ? WEXITSTATUS(status) : 1;
}
