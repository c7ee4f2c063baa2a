#include "platform/host/output_buffer.h"

#include <pthread.h>
#include <signal.h>

#include <system_error>

#include "platform/host/signals.h"
#include "platform/host/tty_io.h"

namespace host {

OutputBuffer::OutputBuffer(int fd, bool background, NowFunction now,
                           std::chrono::milliseconds most_delay)
    : fd_(fd), now_(now), most_delay_(most_delay), background_(background) {}

void OutputBuffer::StartThread() {
  if (!background_ || thread_tried_) return;
  thread_tried_ = true;
  held_.reserve(kWriteBytes);
  // While a write is on, writing_ holds the bytes being written outside the lock (another
  // thread's append may have begun it): they must stay where they are.
  if (!write_on_) writing_.reserve(kWriteBytes);
  try {
    thread_ = std::jthread([this](std::stop_token stop) { Run(stop); });
    has_thread_ = true;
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
  std::unique_lock lock(mutex_);
  if (failed_) return;
  DropIfStale();
  const bool was_empty = held_.empty();
  if (was_empty) {
    // Only the first byte held starts a wait: the clock is not asked for those that follow.
    held_continues_ = ContinueCount();
    held_since_ = now_();
  }
  held_.append(bytes);
  if (was_empty && !write_on_ && held_since_ - last_write_ >= most_delay_) {
    WriteHeld(lock);
    return;
  }
  // Bytes are held now: the thread is to write them once they have waited.
  StartThread();
  if (held_.size() >= kWriteBytes) {
    if (!has_thread_ || (write_now_ && held_.size() >= 2 * kWriteBytes)) {
      // No thread, or the thread has not come to the last piece yet: written here.
      WriteHeld(lock);
    } else if (!write_now_) {
      // One piece of kWriteBytes at a time is left to the thread: the program waits only when
      // the one before is still being written.
      written_.wait(lock, [this] { return !write_on_; });
      write_now_ = true;
      wake_.notify_one();
    }
  } else if (was_empty && thread_idle_) {
    wake_.notify_one();
  }
}

void OutputBuffer::Flush() {
  std::unique_lock lock(mutex_);
  WriteHeld(lock);
}

void OutputBuffer::DropWhatAStopLeaves() {
  std::lock_guard lock(mutex_);
  drop_across_stop_ = true;
}

void OutputBuffer::DropIfStale() {
  if (drop_across_stop_ && !held_.empty() &&
      (ContinueCount() != held_continues_ || StopUnderWay())) {
    held_.clear();
  }
}

void OutputBuffer::Discard() {
  std::lock_guard lock(mutex_);
  held_.clear();
}

bool OutputBuffer::failed() const {
  std::lock_guard lock(mutex_);
  return failed_;
}

void OutputBuffer::WriteHeld(std::unique_lock<std::mutex>& lock) {
  written_.wait(lock, [this] { return !write_on_; });
  write_now_ = false;
  DropIfStale();
  if (held_.empty()) return;
  if (failed_) {
    held_.clear();
    return;
  }
  held_.swap(writing_);
  write_on_ = true;
  const bool drop_across_stop = drop_across_stop_;
  const unsigned continues = held_continues_;
  lock.unlock();
  const bool written =
      drop_across_stop ? WriteUntilAStop(writing_, continues) : WriteAll(fd_, writing_);
  writing_.clear();
  lock.lock();
  write_on_ = false;
  if (!written) failed_ = true;
  last_write_ = now_();
  written_.notify_all();
  // What was appended meanwhile is the thread's to wait for (the appends found a write on).
  if (!held_.empty() && thread_idle_) wake_.notify_one();
}

bool OutputBuffer::WriteUntilAStop(std::string_view bytes, unsigned continues) const {
  while (!bytes.empty()) {
    // A stop that came since the bytes were held leaves the rest to go: the shell has used the
    // terminal's lines meanwhile, and the next frame draws the screen again below them. Each
    // piece ends after a line end, so what is dropped never leaves a sequence or a character
    // half sent.
    if (ContinueCount() != continues || StopUnderWay()) return true;
    size_t end = bytes.size();
    if (end > kStopPieceBytes) {
      const size_t line_end = bytes.find('\n', kStopPieceBytes);
      if (line_end != std::string_view::npos) end = line_end + 1;
    }
    if (!WriteAll(fd_, bytes.substr(0, end))) return false;
    bytes.remove_prefix(end);
  }
  return true;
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
    if (held_.empty() || write_on_) {
      thread_idle_ = true;
      wake_.wait(lock, stop, [this] { return !held_.empty() && !write_on_; });
      thread_idle_ = false;
      continue;
    }
    const Clock::time_point due = held_since_ + most_delay_;
    if (write_now_ || now_() >= due) {
      WriteHeld(lock);
      // Output mostly follows closely on a write: the thread waits most_delay_ before it is idle,
      // and the appends meanwhile need not wake it (the first byte they hold is due no sooner).
      if (held_.empty()) {
        wake_.wait_until(lock, stop, last_write_ + most_delay_, [this] { return write_now_; });
      }
    } else {
      // Wakes early to stop, or when kWriteBytes have gathered; output written meanwhile shows
      // as a later held_since_.
      wake_.wait_until(lock, stop, due, [this] { return write_now_; });
    }
  }
}

}  // namespace host
