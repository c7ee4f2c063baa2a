#ifndef LISTUPD_PLATFORM_PC_TICK_CLOCK_H_
#define LISTUPD_PLATFORM_PC_TICK_CLOCK_H_

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <thread>

namespace pc {

// The BIOS timer tick count (0040:006C): advanced 18.2065 times a second from the host's
// monotonic clock by a background thread, which stores the count into an atomic at every tick,
// so that reading it costs one load. The thread is started by the first read, so that a run
// that never looks at the count never starts it. When the thread cannot be started (the host
// is short of memory or threads), each read works the count out from the monotonic clock
// instead. The count starts at 0 when the clock is made and wraps at midnight's count.
class TickClock {
 public:
  TickClock();
  ~TickClock();
  TickClock(const TickClock&) = delete;
  TickClock& operator=(const TickClock&) = delete;

  uint32_t Ticks() const;
  // A program that stores into the count moves it; counting goes on from the stored value.
  void Set(uint32_t ticks);

 private:
  using Clock = std::chrono::steady_clock;
  void Run(std::stop_token stop);
  uint32_t Elapsed(Clock::time_point now) const;
  uint32_t Count(Clock::time_point now) const;
  // The first read: starts the thread (once), and returns the count.
  uint32_t StartThread();

  std::atomic<uint32_t> ticks_{0};
  std::mutex mutex_;  // serialises the thread's stores with Set and the thread's start
  std::condition_variable_any wake_;
  const Clock::time_point origin_;
  std::atomic<uint32_t> base_{0};      // the count at origin_, as moved by Set
  std::atomic<bool> threaded_{false};  // whether the thread keeps ticks_ current
  bool start_tried_ = false;           // guarded by mutex_
  std::jthread thread_;
};

}  // namespace pc

#endif  // LISTUPD_PLATFORM_PC_TICK_CLOCK_H_
