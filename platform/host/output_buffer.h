#ifndef LISTUPD_PLATFORM_HOST_OUTPUT_BUFFER_H_
#define LISTUPD_PLATFORM_HOST_OUTPUT_BUFFER_H_

#include <pthread.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string_view>

namespace host {

// Output to a descriptor (the terminal, or standard error for the transcript), gathered and
// written in large pieces instead of one write per frame or line.
//
// Output that comes after a quiet spell (nothing written for kMostDelay) is written at once, so
// that a lone frame, a key's echo say, is not held back. Output that follows closely on a write
// is gathered and written: when kWriteBytes have gathered; at Flush (the program waits for a
// key, pauses, plays a tone, or ends); and, from a thread of the buffer's own, once the oldest
// byte held has waited kMostDelay, so that what the user sees is never more than a few
// milliseconds behind the program while it is busy, also while the program waits inside a
// long system call (a slow disk; see ThreadStart for when the thread runs). Output is written
// in order; with DropWhatAStopLeaves every
// write ends after a line end or at the end of an Append. After a write has failed nothing more
// is written (the output has gone away).
//
// The bytes are gathered in a ring of kRingBytes that the thread reads as the program fills it:
// an Append copies its bytes in and makes them the thread's with one store, without a lock or a
// system call; the lock is taken once per write, and the thread is woken only when kWriteBytes
// have gathered or the first bytes after it fell idle arrive. A write is made without the lock
// held, so the program waits for a slow descriptor only when the ring is full.
//
// Append, Flush, Discard and DropWhatAStopLeaves are the program's: called from one thread at a
// time (another thread may take its turn after it, as with a lock); failed() from any thread.
class OutputBuffer {
 public:
  static constexpr size_t kWriteBytes = 64 * 1024;
  // The bytes held and being written at most: an Append that finds the ring full writes what
  // is held itself, and one larger than half of it is written past the ring.
  static constexpr size_t kRingBytes = 2 * kWriteBytes;
  // With ThreadStart::kOnceTheDelayHasPassed, a run that lasts until its thread starts (a long
  // one) gathers pieces of this many for the thread in a ring of twice as many: fewer writes,
  // and fewer wakes of the thread.
  static constexpr size_t kLongRunWriteBytes = 4 * kWriteBytes;
  static constexpr size_t kLongRunRingBytes = 2 * kLongRunWriteBytes;
  static constexpr std::chrono::milliseconds kMostDelay{4};
  // The delay for output that no one watches as it comes (a file, a pipe): written in large
  // pieces, and still within this of the program while it is busy.
  static constexpr std::chrono::milliseconds kUnwatchedDelay{50};
  // With DropWhatAStopLeaves, a write is made in pieces of about this many bytes, each ending
  // after a line end, so that a stop (Ctrl-Z) catching a write leaves at most one piece of what
  // was gathered before it to be finished when the process goes on.
  static constexpr size_t kStopPieceBytes = 1024;

  using Clock = std::chrono::steady_clock;
  using NowFunction = Clock::time_point (*)();

  // When the thread starts.
  enum class ThreadStart {
    // When bytes are first held.
    kFirstHeld,
    // Once the first bytes held have waited most_delay, as the program sees at its next append:
    // until then what is held is written at that append, when kWriteBytes have gathered, or at
    // Flush, so that a run shorter than the delay never starts a thread. For output no one
    // watches as it comes: before the thread runs, bytes held while the program appends
    // nothing (it waits inside a long system call, say) wait with it.
    kOnceTheDelayHasPassed,
  };

  // Background: whether the thread writes what has waited kMostDelay (without it, only a quiet
  // spell, size and Flush write); the thread is started as Start says, never before bytes are
  // first held rather than written at once, so output that is only ever written at once (a few
  // lines at the end, say) never starts it. Without memory or threads for it the buffer works
  // as without Background. Now: the clock (the host's monotonic clock unless a test sets one;
  // with the host's, each append of kOnceTheDelayHasPassed glances at its coarse form, which is
  // cheaper and at most a clock tick behind). Most_delay: the longest a held byte waits, and
  // the quiet spell after which a byte is written at once (kMostDelay above).
  explicit OutputBuffer(int fd, bool background = true, NowFunction now = &Clock::now,
                        std::chrono::milliseconds most_delay = kMostDelay,
                        ThreadStart start = ThreadStart::kFirstHeld);
  // Writes what is still held.
  ~OutputBuffer();
  OutputBuffer(const OutputBuffer&) = delete;
  OutputBuffer& operator=(const OutputBuffer&) = delete;

  void Append(std::string_view bytes);
  // Writes everything held now.
  void Flush();
  // Drops what is held and not written yet: what it would draw is out of date.
  void Discard();
  // Whether a write has failed.
  bool failed() const { return failed_.load(std::memory_order_relaxed); }
  // From now on, what is held when the process is stopped and continued (Ctrl-Z, fg) is
  // dropped instead of written: for a terminal, whose lines the shell has used meanwhile, so
  // that the held bytes would draw at places that show other text now.
  void DropWhatAStopLeaves();

 private:
  // Positions count the bytes appended since the start; a position's byte is in ring_ at the
  // position modulo ring_bytes_. Before taken_ the bytes are written, being written or dropped;
  // from there to head_ they are held. Before done_ they are written or dropped (their room is
  // free again).
  using Position = uint64_t;

  // Append's way when nothing is held, the bytes are many, or the ring is full.
  void AppendSlowly(std::string_view bytes);
  // Copies Bytes into the ring and hands them to the writer; false when there is no room.
  bool Hold(std::string_view bytes);
  // Takes what is held and writes it with the lock released, after any write on at the time
  // has ended: one write at a time, each of the oldest bytes held, so the output stays in order.
  // REQUIRES: lock holds mutex_.
  void WriteHeld(std::unique_lock<std::mutex>& lock);
  // Writes Bytes now (nothing is held, no write is on). REQUIRES: the program's thread.
  void WriteNow(std::string_view bytes);
  // After a write: a failed one marks the buffer failed, and the time of its end is kept.
  void NoteWrite(bool written);
  // Waits until no write is on (the thread's, or one the program asked for).
  void AwaitWriteEnd();
  // Writes First and then Second (the held bytes across the ring's end), in pieces that end
  // after a line end when a stop may drop the rest; false when a write failed.
  bool WriteBytes(std::string_view first, std::string_view second, bool drop_across_stop,
                  unsigned continues) const;
  // Whether a stop came after the held bytes began, so that they are not to be written.
  bool HeldAreStale() const;
  // Asks for a write of what is held (kWriteBytes have gathered since Taken).
  void AskForWrite(Position taken);
  void Run();
  static void* RunThread(void* buffer);
  // Starts the thread, once, when Background asked for it.
  void StartThread() {
    if (background_ && !thread_tried_) StartThreadOnce();
  }
  void StartThreadOnce();
  // Moves the bytes held to a ring of kLongRunRingBytes. REQUIRES: no thread, no write on.
  void GrowRing();
  // With kOnceTheDelayHasPassed: starts the thread once the first bytes held have waited.
  void StartThreadWhenDue() {
    if (awaiting_thread_ && glance_() + glance_lag_ >= thread_due_) StartThread();
  }
  Clock::time_point HeldSince() const {
    return Clock::time_point(Clock::duration(held_since_.load(std::memory_order_relaxed)));
  }
  Clock::time_point LastWrite() const {
    return Clock::time_point(Clock::duration(last_write_.load(std::memory_order_relaxed)));
  }

  const int fd_;
  const NowFunction now_;
  const std::chrono::milliseconds most_delay_;
  const bool background_;
  const ThreadStart thread_start_;
  const NowFunction glance_;          // the clock an append of kOnceTheDelayHasPassed looks at
  const Clock::duration glance_lag_;  // how far it may be behind
  std::atomic<bool> drop_across_stop_{false};
  std::atomic<bool> failed_{false};

  // Made when bytes are first held: ring_bytes_ of them (a power of two), the thread asked to
  // write once write_bytes_ have gathered. Changed only before the thread starts.
  std::unique_ptr<char[]> ring_;
  size_t ring_bytes_ = kRingBytes;
  size_t write_bytes_ = kWriteBytes;
  // The program's own: the end of what it appended (head_ as it stored it last), and the
  // taken_ it last asked the thread to write at (kWriteBytes had gathered after it).
  Position head_own_ = 0;
  Position asked_at_ = ~Position{0};
  std::atomic<Position> head_{0};
  std::atomic<Position> taken_{0};
  std::atomic<Position> done_{0};
  // When the held bytes began (the clock's ticks) and ContinueCount() then; stored by the
  // program before the bytes, read by the writer after them.
  std::atomic<Clock::rep> held_since_{0};
  std::atomic<unsigned> held_continues_{0};
  std::atomic<Clock::rep> last_write_{0};  // the clock's epoch: long ago

  std::mutex mutex_;              // guards the members below, and moves taken_
  std::condition_variable wake_;  // for the thread: there is something to do
  std::condition_variable write_ended_;
  bool write_on_ = false;
  // kWriteBytes have gathered and the thread is to write them without waiting out the delay.
  bool write_now_ = false;
  bool stop_ = false;
  // The thread waits for the first bytes held to wake it (it does not look again by itself).
  std::atomic<bool> thread_idle_{false};
  bool thread_tried_ = false;  // the program's own
  // With kOnceTheDelayHasPassed, the program's own: whether the thread is still to start, and
  // when (the first bytes held, and most_delay_; the clock's end before they are held).
  bool awaiting_thread_ = false;
  Clock::time_point thread_due_ = Clock::time_point::max();
  bool has_thread_ = false;  // the program's own
  pthread_t thread_{};
};

}  // namespace host

#endif  // LISTUPD_PLATFORM_HOST_OUTPUT_BUFFER_H_
