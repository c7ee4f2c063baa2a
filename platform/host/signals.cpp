#include "platform/host/signals.h"

#include <signal.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstring>

#include "platform/host/tty_io.h"

namespace host {
namespace {

constexpr size_t kRestoreBytesMax = 64;

std::atomic<void (*)()> g_break_handler{nullptr};
std::atomic<void (*)()> g_stop_handler{nullptr};
std::atomic<bool> g_stop_requested{false};
// The signal that first asked the run to end (SIGINT included), 0 while none did.
std::atomic<int> g_ending_signal{0};
std::atomic<bool> g_break_requested{false};
std::atomic<unsigned> g_break_count{0};
std::atomic<unsigned> g_continue_count{0};
// Set by Ctrl-Z's handler before the process stops, cleared once it goes on and
// g_continue_count has counted that.
std::atomic<bool> g_stop_under_way{false};
std::atomic<unsigned> g_resize_count{0};

// The program's change of the terminal's modes: Original changed into Set on the terminal on
// g_modes_fd (-1: no change). A writer first marks it invalid, changes it, then marks it valid,
// so a handler that interrupts the change sees either nothing or a whole value. Applied: Set is
// on the terminal now (not while the process is stopped, or continued in the background).
std::atomic<int> g_modes_fd{-1};
termios g_original;
termios g_set;
std::atomic<bool> g_modes_applied{false};

std::atomic<int> g_bytes_fd{-1};
char g_bytes[kRestoreBytesMax];
std::atomic<size_t> g_bytes_length{0};

constexpr int kEndingSignals[] = {SIGQUIT, SIGSEGV, SIGBUS, SIGFPE, SIGILL, SIGABRT};
// Requests to stop: the run may end in order when a stop handler is set.
constexpr int kStopSignals[] = {SIGTERM, SIGHUP};
// Outputs that failed: the reader of a pipe went away, a file reached the size limit.
constexpr int kOutputSignals[] = {SIGPIPE, SIGXFSZ};
// What a shell or nohup may have the program ignore; it stays so.
constexpr int kKeptWhenIgnored[] = {SIGINT, SIGQUIT, SIGHUP, SIGTSTP};

// Blocks the job-control signals (and SIGTTOU, so that a change of the modes goes through even
// if the process was moved to the background meanwhile) while the main flow changes the modes
// the handlers work on.
class JobControlBlock {
 public:
  JobControlBlock() {
    sigset_t block;
    sigemptyset(&block);
    sigaddset(&block, SIGTSTP);
    sigaddset(&block, SIGCONT);
    sigaddset(&block, SIGTTOU);
    pthread_sigmask(SIG_BLOCK, &block, &saved_);
  }
  ~JobControlBlock() { pthread_sigmask(SIG_SETMASK, &saved_, nullptr); }
  JobControlBlock(const JobControlBlock&) = delete;
  JobControlBlock& operator=(const JobControlBlock&) = delete;

 private:
  sigset_t saved_;
};

void WriteRestoreBytes() {
  const size_t length = g_bytes_length.load();
  const int fd = g_bytes_fd.load();
  if (length == 0 || fd < 0) return;
  size_t done = 0;
  while (done < length) {
    const ssize_t n = write(fd, g_bytes + done, length - done);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) break;
    done += static_cast<size_t>(n);
  }
}

// Takes the change of the modes off the terminal, keeping the record of it (for putting it back
// when the process continues).
void SuspendModes() {
  const int fd = g_modes_fd.load();
  if (fd < 0 || !g_modes_applied.exchange(false)) return;
  termios now{};
  if (tcgetattr(fd, &now) != 0) return;
  const termios restored = RestoredModes(now, g_original, g_set);
  tcsetattr(fd, TCSANOW, &restored);
}

// Records Signal as the one that asked the run to end, unless another did before.
void NoteEndingSignal(int signal_number) {
  int none = 0;
  g_ending_signal.compare_exchange_strong(none, signal_number);
}

void OnInterrupt(int) {
  NoteEndingSignal(SIGINT);
  g_break_requested.store(true);
  g_break_count.fetch_add(1);
  if (void (*handler)() = g_break_handler.load()) handler();
}

void OnEndingSignal(int signal_number) {
  const int saved_errno = errno;
  RestoreTerminalNow();
  // The handler was installed to reset itself, so the signal raised again (delivered when
  // this handler returns) ends the process the way it would have ended uncaught.
  raise(signal_number);
  errno = saved_errno;
}

// Ends the process by signal_number as if it had not been caught, the terminal put right first.
void EndBySignal(int signal_number) {
  const int saved_errno = errno;
  RestoreTerminalNow();
  struct sigaction action {};
  sigemptyset(&action.sa_mask);
  action.sa_handler = SIG_DFL;
  sigaction(signal_number, &action, nullptr);
  raise(signal_number);
  errno = saved_errno;
}

// The first SIGTERM or SIGHUP goes to the stop handler, so that the run ends through its own
// orderly end; a request that comes again (a hang-up, then a service manager's stop) finds that
// end under way and leaves it to finish, so that it still removes what the run must not leave
// behind. Without a handler the signal ends the process at once, as if it had not been caught.
void OnStopSignal(int signal_number) {
  void (*handler)() = g_stop_handler.load();
  if (handler == nullptr) {
    EndBySignal(signal_number);
    return;
  }
  if (g_stop_requested.exchange(true)) return;
  NoteEndingSignal(signal_number);
  handler();
}

// A failed output asks the run to stop, once; the same signal again comes from the next write
// that fails, which returns its error (EPIPE, EFBIG) and lets the orderly end go on.
void OnOutputSignal(int signal_number) {
  void (*handler)() = g_stop_handler.load();
  if (handler == nullptr) {
    EndBySignal(signal_number);
    return;
  }
  if (g_stop_requested.exchange(true)) return;
  NoteEndingSignal(signal_number);
  handler();
}

void OnTerminalStop(int) {
  const int saved_errno = errno;
  // Told before the process stops, so that every thread sees it once the process goes on,
  // whichever thread then takes SIGCONT and however late.
  g_stop_under_way.store(true);
  const int bytes_fd = g_bytes_fd.load();
  if (bytes_fd >= 0 && InTerminalForeground(bytes_fd)) WriteRestoreBytes();
  SuspendModes();
  // Stops the process as the signal's default action does; the handler is back once the
  // process continues.
  struct sigaction ours {
  }, stop{};
  sigemptyset(&stop.sa_mask);
  stop.sa_handler = SIG_DFL;
  sigaction(SIGTSTP, &stop, &ours);
  sigset_t tstp;
  sigemptyset(&tstp);
  sigaddset(&tstp, SIGTSTP);
  raise(SIGTSTP);
  pthread_sigmask(SIG_UNBLOCK, &tstp, nullptr);
  sigaction(SIGTSTP, &ours, nullptr);
  errno = saved_errno;
}

// The process goes on after a stop: the change of the modes is made again over whatever the
// terminal's other programs left, when the process is in the terminal's foreground (in the
// background it waits for the next continue, the one that brings the process to the front).
void OnResize(int) {
  g_resize_count.fetch_add(1);
}

void OnContinue(int) {
  const int saved_errno = errno;
  const int fd = g_modes_fd.load();
  if (fd >= 0 && !g_modes_applied.load() && InTerminalForeground(fd)) {
    termios now{};
    if (tcgetattr(fd, &now) == 0) {
      const termios set = ReappliedModes(now, g_original, g_set);
      g_modes_fd.store(-1);
      g_original = now;
      g_set = set;
      g_modes_fd.store(fd);
      g_modes_applied.store(true);
      tcsetattr(fd, TCSANOW, &set);
    }
  }
  g_continue_count.fetch_add(1);
  g_stop_under_way.store(false);
  errno = saved_errno;
}

void Install(int signal_number, void (*handler)(int), int flags) {
  struct sigaction action {
  }, current{};
  // Only these are asked how they stand: every other one is set without a look.
  if (std::find(std::begin(kKeptWhenIgnored), std::end(kKeptWhenIgnored), signal_number) !=
          std::end(kKeptWhenIgnored) &&
      sigaction(signal_number, nullptr, &current) == 0 && current.sa_handler == SIG_IGN) {
    return;
  }
  sigemptyset(&action.sa_mask);
  // A handler that puts the terminal's modes back does so even from the background.
  sigaddset(&action.sa_mask, SIGTTOU);
  // Requests to end the run are taken one at a time, in the order they are delivered: one
  // arriving while another is handled waits until that handler returns.
  sigaddset(&action.sa_mask, SIGINT);
  for (int request : kStopSignals) sigaddset(&action.sa_mask, request);
  for (int request : kOutputSignals) sigaddset(&action.sa_mask, request);
  action.sa_handler = handler;
  action.sa_flags = flags;
  sigaction(signal_number, &action, nullptr);
}

}  // namespace

void InstallSignalHandlers() {
  Install(SIGINT, OnInterrupt, SA_RESTART);
  for (int signal_number : kEndingSignals) Install(signal_number, OnEndingSignal, SA_RESETHAND);
  for (int signal_number : kStopSignals) Install(signal_number, OnStopSignal, SA_RESTART);
  for (int signal_number : kOutputSignals) Install(signal_number, OnOutputSignal, SA_RESTART);
  Install(SIGTSTP, OnTerminalStop, SA_RESTART);
  Install(SIGCONT, OnContinue, SA_RESTART);
  Install(SIGWINCH, OnResize, SA_RESTART);
}

void SetStopHandler(void (*handler)()) {
  g_stop_handler.store(handler);
}

void SetBreakHandler(void (*handler)()) {
  g_break_handler.store(handler);
}

bool TakeBreakRequest() {
  return g_break_requested.exchange(false);
}

unsigned BreakCount() {
  return g_break_count.load();
}

int EndingSignal() {
  return g_ending_signal.load();
}

std::string_view SignalName(int signal_number) {
  switch (signal_number) {
    case SIGINT:
      return "SIGINT";
    case SIGTERM:
      return "SIGTERM";
    case SIGHUP:
      return "SIGHUP";
    case SIGPIPE:
      return "SIGPIPE";
    case SIGXFSZ:
      return "SIGXFSZ";
    default:
      return "a signal";
  }
}

unsigned ContinueCount() {
  return g_continue_count.load();
}

bool StopUnderWay() {
  return g_stop_under_way.load();
}

unsigned ResizeCount() {
  return g_resize_count.load();
}

bool InTerminalForeground(int fd) {
  const pid_t group = tcgetpgrp(fd);
  // A terminal that is not the process's controlling terminal keeps no process out.
  if (group < 0) return errno == ENOTTY;
  return group == getpgrp();
}

bool ChangeTerminalModes(int fd, termios (*make)(const termios&)) {
  JobControlBlock block;
  if (!InTerminalForeground(fd)) return false;
  termios now{};
  if (tcgetattr(fd, &now) != 0) return false;
  const bool changed = g_modes_fd.load() == fd && g_modes_applied.load();
  const termios original = changed ? RestoredModes(now, g_original, g_set) : now;
  const termios set = make(original);
  g_modes_fd.store(-1);
  g_original = original;
  g_set = set;
  g_modes_applied.store(true);
  g_modes_fd.store(fd);
  return tcsetattr(fd, TCSANOW, &set) == 0;
}

void RestoreTerminalModes() {
  JobControlBlock block;
  SuspendModes();
  g_modes_fd.store(-1);
}

void SetRestoreBytes(int fd, std::string_view bytes) {
  g_bytes_length.store(0);
  const size_t length = std::min(bytes.size(), kRestoreBytesMax);
  std::memcpy(g_bytes, bytes.data(), length);
  g_bytes_fd.store(fd);
  g_bytes_length.store(length);
}

void ClearRestore() {
  g_modes_fd.store(-1);
  g_bytes_length.store(0);
}

void RestoreTerminalNow() {
  WriteRestoreBytes();
  g_bytes_length.store(0);
  SuspendModes();
  g_modes_fd.store(-1);
}

}  // namespace host
