/*
 * Models the speaker gate and timer channel 2 as plain registers. A control byte selects how later
 * data bytes are loaded, and state_ records the resulting divisor and the number of writes.
 */
#include "platform/pc/speaker_timer.h"

#include "platform/pc/bios_data.h"

namespace pc {

namespace {
constexpr uint8_t kChannelMask = 0xC0;
constexpr uint8_t kChannel2 = 0x80;
constexpr uint8_t kAccessMask = 0x30;
constexpr uint8_t kAccessLow = 0x10;
constexpr uint8_t kAccessHigh = 0x20;
constexpr uint8_t kAccessBoth = 0x30;
}  // namespace

SpeakerGate::SpeakerGate(PortBus& bus) : PortHandler(bus, {kSpeakerPort}) {}

Timer2::Timer2(PortBus& bus) : PortHandler(bus, {kTimer2DataPort, kTimerControlPort}) {}

uint8_t Timer2::Read(uint16_t port) {
  if (port != kTimer2DataPort) return 0xFF;
  return static_cast<uint8_t>(state_.divisor);
}

void Timer2::Write(uint16_t port, uint8_t value) {
  if (port == kTimerControlPort) {
    if ((value & kChannelMask) != kChannel2) return;
    if ((value & kAccessMask) == 0) return;  // a latch command leaves the mode alone
    state_.control = value;
    ++state_.control_writes;
    // A new control byte restarts the low-then-high sequence, even when only half of a pair had
    // arrived.
    high_next_ = false;
    return;
  }
  ++state_.divisor_writes;
  const uint8_t access = state_.control & kAccessMask;
  // After control byte B6h (channel 2, both bytes), writing 34h and then 12h fills the low half
  // first and the high half second, giving 1234h.
  const bool high = access == kAccessHigh || (access == kAccessBoth && high_next_);
  if (high) {
    state_.divisor = static_cast<uint16_t>((state_.divisor & 0x00FF) | (value << 8));
  } else {
    state_.divisor = static_cast<uint16_t>((state_.divisor & 0xFF00) | value);
  }
  if (access == kAccessBoth) high_next_ = !high_next_;
  if (access == kAccessLow) high_next_ = false;
}

}  // namespace pc
