#ifndef LISTUPD_PLATFORM_PC_SPEAKER_TIMER_H_
#define LISTUPD_PLATFORM_PC_SPEAKER_TIMER_H_

#include <cstdint>

#include "platform/pc/ports.h"

namespace pc {

// The speaker gate at port 61h: bit 0 gates timer channel 2, bit 1 drives the speaker. The byte
// is kept as written; nothing sounds on the host.
class SpeakerGate final : public PortHandler {
 public:
  explicit SpeakerGate(PortBus& bus);
  uint8_t Read(uint16_t) override { return value_; }
  void Write(uint16_t, uint8_t value) override { value_ = value; }
  uint8_t value() const { return value_; }

 private:
  uint8_t value_ = 0;
};

// What was last programmed into timer channel 2.
struct Timer2State {
  uint8_t control = 0;          // the last control byte for channel 2 written to port 43h
  uint16_t divisor = 0;         // the count loaded through port 42h
  uint32_t control_writes = 0;  // control bytes for channel 2 so far
  uint32_t divisor_writes = 0;  // bytes written to port 42h so far
};

// Timer channel 2 (data port 42h) and the timer's control port 43h. Only channel 2 is kept: a
// control byte for another channel is ignored. The count is loaded low byte, high byte or both
// (low first) as the control byte's access bits say.
class Timer2 final : public PortHandler {
 public:
  explicit Timer2(PortBus& bus);
  uint8_t Read(uint16_t port) override;
  void Write(uint16_t port, uint8_t value) override;
  const Timer2State& state() const { return state_; }

 private:
  Timer2State state_;
  bool high_next_ = false;
};

}  // namespace pc

#endif  // LISTUPD_PLATFORM_PC_SPEAKER_TIMER_H_
