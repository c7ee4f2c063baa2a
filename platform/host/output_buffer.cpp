#include "platform/host/output_buffer.h"

#include <pthread.h>
#include <signal.h>

#include <system_error>

#include "platform/host/signals.h"
#include "platform/host/tty_io.h"

namespace host {

OutputBuffer::OutputBuffer(int fd, bool background, NowFunction now) : fd_(fd), now_(now) {
  held_.reserve(kWriteBytes);
  if (!background) return;
  try {
    thread_ = std::jthread([this](std::stop_token stop) { Run(stop); });
  } catch (const std::system_error&) {
    // No thread: the output is written when it is large or flushed.
  }
}

OutputBuffer::~OutputBuffer() {
  thread_.request_stop();
  if (thread_.joinable()) thread_.join();
  Flush();
}

void OutputBuffer::Append(std::string_view bytes) {
  if (bytes.empty()) return;
  std::lock_guard lock(mutex_);
  if (failed_) return;
  DropIfStale();
  const bool was_empty = held_.empty();
  if (was_empty) held_continues_ = ContinueCount();
  const Clock::time_point now = now_();
  if (was_empty) held_since_ = now;
  held_.append(bytes);
  if (held_.size() >= kWriteBytes || (was_empty && now - last_write_ >= kMostDelay)) {
    WriteHeld();
  } else if (was_empty) {
    wake_.notify_one();
  }
}

void OutputBuffer::Flush() {
  std::lock_guard lock(mutex_);
  WriteHeld();
}

void OutputBuffer::DropWhatAStopLeaves() {
  std::lock_guard lock(mutex_);
  drop_across_stop_ = true;
}

void OutputBuffer::DropIfStale() {
  if (drop_across_stop_ && !held_.empty() && ContinueCount() != held_continues_) held_.clear();
}

void OutputBuffer::Discard() {
  std::lock_guard lock(mutex_);
  held_.clear();
}

bool OutputBuffer::failed() const {
  std::lock_guard lock(mutex_);
  return failed_;
}

void OutputBuffer::WriteHeld() {
  DropIfStale();
  if (held_.empty()) return;
  if (!failed_) failed_ = !WriteAll(fd_, held_);
  held_.clear();
  last_write_ = now_();
}

void OutputBuffer::Run(std::stop_token stop) {
  // Signals sent to the process are taken on the program's own thread, as they were before this
  // thread existed; those a write raises (SIGPIPE, SIGXFSZ) still reach this one.
  sigset_t signals;
  sigemptyset(&signals);
  for (int signal_number : {SIGINT, SIGTERM, SIGHUP, SIGQUIT, SIGWINCH, SIGCHLD}) {
    sigaddset(&signals, signal_number);
  }
  pthread_sigmask(SIG_BLOCK, &signals, nullptr);

  std::unique_lock lock(mutex_);
  while (!stop.stop_requested()) {
    if (held_.empty()) {
      wake_.wait(lock, stop, [this] { return !held_.empty(); });
      continue;
    }
    const Clock::time_point due = held_since_ + kMostDelay;
    if (now_() >= due) {
      WriteHeld();
    } else {
      // Wakes early only to stop; output written meanwhile shows as a later held_since_.
      wake_.wait_until(lock, stop, due, [] { return false; });
    }
  }
}

}  // namespace host
