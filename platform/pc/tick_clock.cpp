/*
 * Keeps the timer tick count as a base plus the ticks elapsed since origin_. Ticks normally loads
 * the value that Run stores, and StartThread makes the single attempt to launch that thread. Set
 * moves the base, so both ways of reading go on from the new count.
 */
#include "platform/pc/tick_clock.h"

#include <system_error>

#include "platform/pc/bios_data.h"

namespace pc {

TickClock::TickClock() : origin_(Clock::now()) {}

TickClock::~TickClock() {
  // thread_ is the last member and is therefore destroyed first: it joins while the mutex, the
  // condition variable and the atomics that Run uses still exist.
  thread_.request_stop();
  wake_.notify_all();
}

uint32_t TickClock::Elapsed(Clock::time_point now) const {
  const double seconds = std::chrono::duration<double>(now - origin_).count();
  return static_cast<uint32_t>(static_cast<uint64_t>(seconds * kTicksPerSecond) % kTicksPerDay);
}

uint32_t TickClock::Count(Clock::time_point now) const {
  return (base_.load(std::memory_order_relaxed) + Elapsed(now)) % kTicksPerDay;
}

uint32_t TickClock::Ticks() const {
  if (threaded_.load(std::memory_order_acquire)) return ticks_.load(std::memory_order_relaxed);
  // Reading the count does not change it: starting the thread that keeps it is no change.
  return const_cast<TickClock*>(this)->StartThread();
}

uint32_t TickClock::StartThread() {
  {
    std::lock_guard lock(mutex_);
    if (!start_tried_) {
      start_tried_ = true;
      ticks_.store(Count(Clock::now()), std::memory_order_relaxed);
      try {
        thread_ = std::jthread([this](std::stop_token stop) { Run(stop); });
        // The release store pairs with the acquire load in Ticks: a reader that sees true also
        // sees the count stored before the thread was made.
        threaded_.store(true, std::memory_order_release);
      } catch (const std::system_error&) {
        // No thread: each read works the count out.
      }
    }
  }
  if (threaded_.load(std::memory_order_acquire)) return ticks_.load(std::memory_order_relaxed);
  return Count(Clock::now());
}

void TickClock::Set(uint32_t ticks) {
  std::lock_guard lock(mutex_);
  const uint32_t elapsed = Elapsed(Clock::now());
  // The base is chosen so that base plus elapsed gives the requested count. With 100 ticks elapsed
  // and 40 requested, it becomes a day's ticks less 60. Adding a day before subtracting keeps the
  // unsigned value from going below zero.
  base_.store((ticks % kTicksPerDay + kTicksPerDay - elapsed) % kTicksPerDay,
              std::memory_order_relaxed);
  ticks_.store(ticks, std::memory_order_relaxed);
}

void TickClock::Run(std::stop_token stop) {
  std::unique_lock lock(mutex_);
  while (!stop.stop_requested()) {
    const auto now = Clock::now();
    const double seconds = std::chrono::duration<double>(now - origin_).count();
    // Each deadline is worked out from origin_ rather than from the last wake-up, so late wake-ups
    // don't add up to drift.
    const auto next_tick = static_cast<uint64_t>(seconds * kTicksPerSecond) + 1;
    ticks_.store(Count(now), std::memory_order_relaxed);
    const auto wake_at =
        origin_ + std::chrono::duration_cast<Clock::duration>(std::chrono::duration<double>(
                      static_cast<double>(next_tick) / kTicksPerSecond));
    // The wait releases the mutex, which lets Set in between ticks. The predicate is constantly
    // false, so only the deadline or a stop request ends the wait.
    wake_.wait_until(lock, stop, wake_at, [] { return false; });
  }
}

}  // namespace pc
