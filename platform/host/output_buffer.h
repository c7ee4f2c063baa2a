#ifndef LISTUPD_PLATFORM_HOST_OUTPUT_BUFFER_H_
#define LISTUPD_PLATFORM_HOST_OUTPUT_BUFFER_H_

#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <mutex>
#include <string>
#include <string_view>
#include <thread>

namespace host {

// Output to a descriptor (the terminal, or standard error for the transcript), gathered and
// written in large pieces instead of one write per frame or line.
//
// Output that comes after a quiet spell (nothing written for kMostDelay) is written at once, so
// that a lone frame, a key's echo say, is not held back. Output that follows closely on a write
// is gathered and written: when kWriteBytes have gathered; at Flush (the program waits for a
// key, pauses, plays a tone, or ends); and, from a thread of the buffer's own, once the oldest
// byte held has waited kMostDelay, so that what the user sees is never more than a few
// milliseconds behind the program while it is busy. Each Append is written whole and in order,
// never interleaved with another: a caller that appends a whole frame or a whole line at a time
// has every write end on such a boundary (on a line end, with DropWhatAStopLeaves). All members may
// be called from any thread. After a write has failed nothing more is written (the output has gone
// away).
//
// A write is made without the buffer's lock held, so an Append waits for a slow descriptor only
// when kWriteBytes have gathered again while the write before is still on. With the thread, it
// is the thread that writes what has gathered to kWriteBytes; the program goes on meanwhile.
class OutputBuffer {
 public:
  static constexpr size_t kWriteBytes = 64 * 1024;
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

  // Background: whether the thread writes what has waited kMostDelay (without it, only a quiet
  // spell, size and Flush write); the thread is started when bytes are first held rather than
  // written at once, so output that is only ever written at once (a few lines at the end, say)
  // never starts it. Without memory or threads for it the buffer works as without Background.
  // Now: the clock (the host's monotonic clock unless a test sets one). Most_delay: the
  // longest a held byte waits, and the quiet spell after which a byte is written at once
  // (kMostDelay above).
  explicit OutputBuffer(int fd, bool background = true, NowFunction now = &Clock::now,
                        std::chrono::milliseconds most_delay = kMostDelay);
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
  bool failed() const;
  // From now on, what is held when the process is stopped and continued (Ctrl-Z, fg) is
  // dropped instead of written: for a terminal, whose lines the shell has used meanwhile, so
  // that the held bytes would draw at places that show other text now.
  void DropWhatAStopLeaves();

 private:
  // Takes what is held and writes it with the lock released, after any write on at the time
  // has ended: one write at a time, each of the oldest bytes held, so the output stays in order.
  // REQUIRES: lock holds mutex_.
  void WriteHeld(std::unique_lock<std::mutex>& lock);
  // Drops the bytes held when a stop came after them and they are not to be written then.
  // REQUIRES: mutex_ held.
  void DropIfStale();
  // Writes Bytes in pieces of kStopPieceBytes up to a line end, and drops what is left once a
  // stop is under way or the process went on since ContinueCount() was Continues; false when a
  // write failed.
  bool WriteUntilAStop(std::string_view bytes, unsigned continues) const;
  void Run(std::stop_token stop);
  // Starts the thread, once, when Background asked for it. REQUIRES: mutex_ held.
  void StartThread();

  const int fd_;
  const NowFunction now_;
  const std::chrono::milliseconds most_delay_;
  bool drop_across_stop_ = false;
  unsigned held_continues_ = 0;          // ContinueCount() when the bytes held began
  mutable std::mutex mutex_;             // guards everything below but writing_'s bytes
  std::condition_variable_any wake_;     // for the thread: there is something to write
  std::condition_variable_any written_;  // a write has ended
  std::string held_;
  // The bytes being written while write_on_, outside the lock; between writes, a buffer kept
  // for the next one (it takes turns with held_, so that neither is allocated again).
  std::string writing_;
  bool write_on_ = false;
  // kWriteBytes have gathered and the thread is to write them without waiting out kMostDelay.
  bool write_now_ = false;
  Clock::time_point held_since_{};
  Clock::time_point last_write_{};  // the clock's epoch: long ago
  bool failed_ = false;
  const bool background_;
  bool thread_tried_ = false;
  bool has_thread_ = false;
  // The thread waits for an append to wake it (it does not look again by itself).
  bool thread_idle_ = false;
  std::jthread thread_;  // last: it stops before the members it uses go
};

}  // namespace host

#endif  // LISTUPD_PLATFORM_HOST_OUTPUT_BUFFER_H_
