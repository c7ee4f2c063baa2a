#include "platform/host/signals.h"

#include <signal.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstring>

namespace host {
namespace {

constexpr size_t kRestoreBytesMax = 64;

std::atomic<void (*)()> g_break_handler{nullptr};
std::atomic<void (*)()> g_stop_handler{nullptr};
std::atomic<bool> g_stop_requested{false};
std::atomic<bool> g_break_requested{false};
std::atomic<unsigned> g_break_count{0};

// The restore data. A writer first marks a part invalid, changes it, then marks it valid, so
// a handler that interrupts the change sees either nothing or a whole value.
std::atomic<int> g_modes_fd{-1};
termios g_modes;
std::atomic<int> g_bytes_fd{-1};
char g_bytes[kRestoreBytesMax];
std::atomic<size_t> g_bytes_length{0};

constexpr int kEndingSignals[] = {SIGQUIT, SIGSEGV, SIGBUS, SIGFPE, SIGILL, SIGABRT};
// Requests to stop: the run may end in order when a stop handler is set.
constexpr int kStopSignals[] = {SIGTERM, SIGHUP};

void OnInterrupt(int) {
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

// The first SIGTERM or SIGHUP goes to the stop handler, so that the run ends through its own
// orderly end; without a handler, or when the request comes again, the signal ends the process
// at once, as if it had not been caught.
void OnStopSignal(int signal_number) {
  void (*handler)() = g_stop_handler.load();
  if (handler != nullptr && !g_stop_requested.exchange(true)) {
    handler();
    return;
  }
  const int saved_errno = errno;
  RestoreTerminalNow();
  struct sigaction action {};
  sigemptyset(&action.sa_mask);
  action.sa_handler = SIG_DFL;
  sigaction(signal_number, &action, nullptr);
  raise(signal_number);
  errno = saved_errno;
}

}  // namespace

void InstallSignalHandlers() {
  struct sigaction action {};
  sigemptyset(&action.sa_mask);
  action.sa_handler = OnInterrupt;
  action.sa_flags = SA_RESTART;
  sigaction(SIGINT, &action, nullptr);
  action.sa_handler = OnEndingSignal;
  action.sa_flags = SA_RESETHAND;
  for (int signal_number : kEndingSignals) sigaction(signal_number, &action, nullptr);
  action.sa_handler = OnStopSignal;
  action.sa_flags = SA_RESTART;
  for (int signal_number : kStopSignals) sigaction(signal_number, &action, nullptr);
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

void SetRestoreModes(int fd, const termios* modes) {
  g_modes_fd.store(-1);
  if (modes == nullptr) return;
  g_modes = *modes;
  g_modes_fd.store(fd);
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
  const size_t length = g_bytes_length.exchange(0);
  const int bytes_fd = g_bytes_fd.load();
  if (length > 0 && bytes_fd >= 0) {
    size_t done = 0;
    while (done < length) {
      const ssize_t n = write(bytes_fd, g_bytes + done, length - done);
      if (n < 0 && errno == EINTR) continue;
      if (n <= 0) break;
      done += static_cast<size_t>(n);
    }
  }
  const int modes_fd = g_modes_fd.exchange(-1);
  if (modes_fd >= 0) tcsetattr(modes_fd, TCSANOW, &g_modes);
}

}  // namespace host
