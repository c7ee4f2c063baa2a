#include "platform/host/output_buffer.h"

#include <errno.h>
#include <signal.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <cstring>
#include <new>

#include "platform/host/signals.h"
#include "platform/host/tty_io.h"

namespace host {
namespace {

static_assert((OutputBuffer::kRingBytes & (OutputBuffer::kRingBytes - 1)) == 0 &&
                  (OutputBuffer::kLongRunRingBytes & (OutputBuffer::kLongRunRingBytes - 1)) == 0,
              "the ring's sizes are powers of two");

// The host's monotonic clock as of its last tick: read without asking the hardware.
OutputBuffer::Clock::time_point CoarseNow() {
#if defined(CLOCK_MONOTONIC_COARSE)
  timespec now{};
  if (clock_gettime(CLOCK_MONOTONIC_COARSE, &now) == 0) {
    return OutputBuffer::Clock::time_point(
        std::chrono::duration_cast<OutputBuffer::Clock::duration>(
            std::chrono::seconds(now.tv_sec) + std::chrono::nanoseconds(now.tv_nsec)));
  }
#endif
  return OutputBuffer::Clock::now();
}

// How far CoarseNow may be behind the host's monotonic clock: one of its ticks.
OutputBuffer::Clock::duration CoarseLag() {
#if defined(CLOCK_MONOTONIC_COARSE)
  timespec tick{};
  if (clock_getres(CLOCK_MONOTONIC_COARSE, &tick) == 0) {
    return std::chrono::duration_cast<OutputBuffer::Clock::duration>(
        std::chrono::seconds(tick.tv_sec) + std::chrono::nanoseconds(tick.tv_nsec));
  }
#endif
  return OutputBuffer::Clock::duration::zero();
}

}  // namespace

OutputBuffer::OutputBuffer(int fd, bool background, NowFunction now,
                           std::chrono::milliseconds most_delay, ThreadStart start)
    : fd_(fd),
      now_(now),
      most_delay_(most_delay),
      background_(background),
      thread_start_(start),
      glance_(now == &Clock::now && start == ThreadStart::kOnceTheDelayHasPassed ? &CoarseNow
                                                                                 : now),
      glance_lag_(glance_ == &CoarseNow ? CoarseLag() : Clock::duration::zero()) {}

void OutputBuffer::StartThreadOnce() {
  thread_tried_ = true;
  if (awaiting_thread_) {
    awaiting_thread_ = false;
    GrowRing();
  }
  // The thread is handed the buffer itself: it allocates nothing, so that it needs no heap of
  // its own (the C library makes one for the first thread that allocates or frees).
  if (pthread_create(&thread_, nullptr, &OutputBuffer::RunThread, this) == 0) {
    has_thread_ = true;
  }
  // No thread: the output is written when it is large or flushed.
}

void OutputBuffer::GrowRing() {
  // No thread runs yet and no write is on (the program's own have ended): the held bytes move
  // to the larger ring at their positions.
  std::unique_ptr<char[]> ring(new (std::nothrow) char[kLongRunRingBytes]);
  if (ring == nullptr || ring_ == nullptr) return;
  for (Position at = taken_.load(std::memory_order_relaxed); at < head_own_;) {
    const size_t from = at & (ring_bytes_ - 1), to = at & (kLongRunRingBytes - 1);
    const size_t count =
        std::min<Position>({head_own_ - at, ring_bytes_ - from, kLongRunRingBytes - to});
    std::memcpy(ring.get() + to, ring_.get() + from, count);
    at += count;
  }
  ring_ = std::move(ring);
  ring_bytes_ = kLongRunRingBytes;
  write_bytes_ = kLongRunWriteBytes;
}

void* OutputBuffer::RunThread(void* buffer) {
  static_cast<OutputBuffer*>(buffer)->Run();
  return nullptr;
}

OutputBuffer::~OutputBuffer() {
  if (has_thread_) {
    {
      std::lock_guard lock(mutex_);
      stop_ = true;
    }
    wake_.notify_one();
    pthread_join(thread_, nullptr);
  }
  Flush();
}

void OutputBuffer::Append(std::string_view bytes) {
  if (bytes.empty() || failed()) return;
  if (drop_across_stop_.load(std::memory_order_relaxed) && HeldAreStale()) Discard();
  const Position taken = taken_.load(std::memory_order_acquire);
  // Bytes that follow others held join them: a copy and a store.
  if (head_own_ != taken && bytes.size() <= ring_bytes_ / 2 && Hold(bytes)) {
    StartThreadWhenDue();
    if (head_own_ - taken >= write_bytes_ && asked_at_ != taken) AskForWrite(taken);
    return;
  }
  AppendSlowly(bytes);
}

void OutputBuffer::AppendSlowly(std::string_view bytes) {
  if (head_own_ != taken_.load(std::memory_order_acquire) || bytes.size() > ring_bytes_ / 2) {
    // What is held goes first, written here: the ring has no room for the bytes, or they are
    // more than it takes (those are written past it, once what came before is out).
    std::unique_lock lock(mutex_);
    WriteHeld(lock);
    if (bytes.size() > ring_bytes_ / 2) {
      write_ended_.wait(lock, [this] { return !write_on_; });
      lock.unlock();
      WriteNow(bytes);
      return;
    }
  }
  // Nothing is held: the bytes are written at once after a quiet spell, or begin a wait.
  const Clock::time_point now = now_();
  const Position taken = head_own_;
  if (done_.load(std::memory_order_acquire) == taken && now - LastWrite() >= most_delay_) {
    WriteNow(bytes);
    return;
  }
  if (ring_ == nullptr) {
    ring_.reset(new (std::nothrow) char[ring_bytes_]);
    if (ring_ == nullptr) {
      // No memory for the ring: every append is written as it comes.
      AwaitWriteEnd();
      WriteNow(bytes);
      return;
    }
  }
  held_continues_.store(ContinueCount(), std::memory_order_relaxed);
  held_since_.store(now.time_since_epoch().count(), std::memory_order_relaxed);
  if (!Hold(bytes)) {
    // The write on leaves no room: once it has ended, the whole ring is free.
    AwaitWriteEnd();
    Hold(bytes);
  }
  if (thread_start_ == ThreadStart::kFirstHeld) {
    StartThread();
  } else if (!thread_tried_) {
    if (thread_due_ == Clock::time_point::max()) thread_due_ = now + most_delay_;
    awaiting_thread_ = background_;
    if (now >= thread_due_) StartThread();
  }
  if (has_thread_) {
    // The thread may have fallen idle: it then waits to be woken. Either it sees the bytes
    // stored above or this sees it idle.
    std::atomic_thread_fence(std::memory_order_seq_cst);
    if (thread_idle_.load(std::memory_order_relaxed)) {
      { std::lock_guard lock(mutex_); }
      wake_.notify_one();
    }
  }
  if (head_own_ - taken >= write_bytes_) AskForWrite(taken);
}

bool OutputBuffer::Hold(std::string_view bytes) {
  const Position head = head_own_;
  // The writer has read the bytes before done_ (its write has ended): their room may be used.
  if (head + bytes.size() - done_.load(std::memory_order_acquire) > ring_bytes_) return false;
  const size_t offset = head & (ring_bytes_ - 1);
  const size_t before_end = std::min(bytes.size(), ring_bytes_ - offset);
  std::memcpy(ring_.get() + offset, bytes.data(), before_end);
  if (before_end < bytes.size()) {
    std::memcpy(ring_.get(), bytes.data() + before_end, bytes.size() - before_end);
  }
  head_own_ = head + bytes.size();
  head_.store(head_own_, std::memory_order_release);
  return true;
}

void OutputBuffer::AskForWrite(Position taken) {
  asked_at_ = taken;
  std::unique_lock lock(mutex_);
  if (!has_thread_) {
    WriteHeld(lock);
    return;
  }
  // One piece of write_bytes_ at a time is left to the thread: the program goes on meanwhile,
  // and waits only when the ring is full.
  write_now_ = true;
  lock.unlock();
  wake_.notify_one();
}

void OutputBuffer::Flush() {
  // Nothing held and no write on: nothing to wait for.
  if (done_.load(std::memory_order_acquire) == head_own_) return;
  std::unique_lock lock(mutex_);
  WriteHeld(lock);
  write_ended_.wait(lock, [this] { return !write_on_; });
}

void OutputBuffer::DropWhatAStopLeaves() {
  drop_across_stop_.store(true, std::memory_order_relaxed);
}

bool OutputBuffer::HeldAreStale() const {
  return head_.load(std::memory_order_relaxed) != taken_.load(std::memory_order_acquire) &&
         (ContinueCount() != held_continues_.load(std::memory_order_relaxed) || StopUnderWay());
}

void OutputBuffer::Discard() {
  std::lock_guard lock(mutex_);
  const Position head = head_.load(std::memory_order_relaxed);
  taken_.store(head, std::memory_order_release);
  // A write on still ends; its end frees the room of the bytes dropped here too.
  if (!write_on_) done_.store(head, std::memory_order_release);
}

void OutputBuffer::WriteHeld(std::unique_lock<std::mutex>& lock) {
  write_ended_.wait(lock, [this] { return !write_on_; });
  write_now_ = false;
  const Position from = taken_.load(std::memory_order_relaxed);
  const Position to = head_.load(std::memory_order_acquire);
  if (to == from) return;
  // What the held bytes began under (read before they are taken: the program stores the next
  // ones' once it sees these taken).
  const bool drop_across_stop = drop_across_stop_.load(std::memory_order_relaxed);
  const unsigned continues = held_continues_.load(std::memory_order_relaxed);
  if (failed() || (drop_across_stop && (ContinueCount() != continues || StopUnderWay()))) {
    taken_.store(to, std::memory_order_release);
    done_.store(to, std::memory_order_release);
    return;
  }
  taken_.store(to, std::memory_order_release);
  write_on_ = true;
  const size_t offset = from & (ring_bytes_ - 1);
  const size_t count = to - from;
  const size_t before_end = std::min<size_t>(count, ring_bytes_ - offset);
  const std::string_view first(ring_.get() + offset, before_end);
  const std::string_view second(ring_.get(), count - before_end);
  lock.unlock();
  const bool written = WriteBytes(first, second, drop_across_stop, continues);
  lock.lock();
  write_on_ = false;
  NoteWrite(written);
  // Up to taken_: what a Discard dropped meanwhile is free room as well. Stored last, so that
  // the program, seeing the write ended, sees its time too.
  done_.store(taken_.load(std::memory_order_relaxed), std::memory_order_release);
  write_ended_.notify_all();
}

void OutputBuffer::WriteNow(std::string_view bytes) {
  const bool written =
      WriteBytes(bytes, std::string_view(), drop_across_stop_.load(std::memory_order_relaxed),
                 ContinueCount());
  NoteWrite(written);
}

void OutputBuffer::NoteWrite(bool written) {
  if (!written) failed_.store(true, std::memory_order_relaxed);
  last_write_.store(now_().time_since_epoch().count(), std::memory_order_relaxed);
}

void OutputBuffer::AwaitWriteEnd() {
  std::unique_lock lock(mutex_);
  write_ended_.wait(lock, [this] { return !write_on_; });
}

bool OutputBuffer::WriteBytes(std::string_view first, std::string_view second,
                              bool drop_across_stop, unsigned continues) const {
  if (!drop_across_stop) return WriteAll(fd_, first, second);
  while (!first.empty() || !second.empty()) {
    // A stop that came since the bytes were held leaves the rest to go: the shell has used the
    // terminal's lines meanwhile, and the next frame draws the screen again below them. Each
    // piece ends after a line end, so what is dropped never leaves a sequence or a character
    // half sent.
    if (ContinueCount() != continues || StopUnderWay()) return true;
    size_t end = first.size() + second.size();
    if (end > kStopPieceBytes) {
      size_t line_end = std::string_view::npos;
      if (first.size() > kStopPieceBytes) line_end = first.find('\n', kStopPieceBytes);
      if (line_end == std::string_view::npos) {
        const size_t in_second =
            second.find('\n', kStopPieceBytes - std::min(kStopPieceBytes, first.size()));
        if (in_second != std::string_view::npos) line_end = first.size() + in_second;
      }
      if (line_end != std::string_view::npos) end = line_end + 1;
    }
    const std::string_view of_first = first.substr(0, std::min(end, first.size()));
    const std::string_view of_second = second.substr(0, end - of_first.size());
    if (!WriteAll(fd_, of_first, of_second)) return false;
    first.remove_prefix(of_first.size());
    second.remove_prefix(of_second.size());
  }
  return true;
}

void OutputBuffer::Run() {
  // Signals sent to the process are taken on the program's own thread, as they were before this
  // thread existed; those a write raises (SIGPIPE, SIGXFSZ) still reach this one.
  sigset_t signals;
  sigemptyset(&signals);
  for (int signal_number : {SIGINT, SIGTERM, SIGHUP, SIGQUIT, SIGWINCH, SIGCHLD}) {
    sigaddset(&signals, signal_number);
  }
  pthread_sigmask(SIG_BLOCK, &signals, nullptr);

  std::unique_lock lock(mutex_);
  auto held = [this] {
    return head_.load(std::memory_order_acquire) != taken_.load(std::memory_order_relaxed);
  };
  while (!stop_) {
    if (write_on_) {
      // The program writes (a flush, or an append that found the ring full).
      write_ended_.wait(lock, [this] { return !write_on_ || stop_; });
      continue;
    }
    if (held()) {
      // Held bytes are written once the first of them has waited; bytes held since a write
      // began show a later HeldSince.
      const Clock::time_point due = HeldSince() + most_delay_;
      if (write_now_ || now_() >= due) {
        WriteHeld(lock);
      } else {
        wake_.wait_until(lock, due, [this] { return write_now_ || stop_; });
      }
      continue;
    }
    // Nothing is held: a request to write at once that came after what it asked for was written
    // (by this thread when it fell due, or by the program) has nothing left to do. Kept, it
    // would end every wait below at once, and the thread would go round holding the lock.
    write_now_ = false;
    // Output mostly follows closely on a write: the thread waits most_delay_ before it is idle,
    // and the appends meanwhile need not wake it (the first byte they hold is due no sooner).
    const Clock::time_point idle_from = LastWrite() + most_delay_;
    if (now_() < idle_from) {
      wake_.wait_until(lock, idle_from, [this] { return write_now_ || stop_; });
      continue;
    }
    thread_idle_.store(true, std::memory_order_relaxed);
    std::atomic_thread_fence(std::memory_order_seq_cst);
    wake_.wait(lock, [&] { return stop_ || write_now_ || held(); });
    thread_idle_.store(false, std::memory_order_relaxed);
  }
}

}  // namespace host
