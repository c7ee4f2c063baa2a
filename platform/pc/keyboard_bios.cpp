/*
 * Answers INT 16h from a key ring whose pointers and bounds live in the BIOS data area and are
 * read afresh at each use, so a change a program makes there takes effect. Read and status calls
 * go through Check, which first moves keys from the source into the ring and then peeks; Read
 * repeats this until a key appears, and only then advances the head.
 */
#include "platform/pc/keyboard_bios.h"

#include <chrono>
#include <thread>

#include "platform/pc/bios_data.h"
#include "platform/pc/bios_services.h"

namespace pc {

namespace {

constexpr uint8_t kEnhancedPrefix = 0xE0;

uint16_t Translate(uint16_t key, bool enhanced) {
  // For the standard functions 48E0h becomes 4800h, while 00E0h has no scan code and stays a plain
  // character.
  if (!enhanced && (key & 0xFF) == kEnhancedPrefix && (key >> 8) != 0) return key & 0xFF00;
  return key;
}

}  // namespace

KeyboardBios::KeyboardBios(Machine& machine) : machine_(machine) {}

void KeyboardBios::Reset() {
  machine_.WriteWord(kBiosDataSegment, kBdaKeyRingStart, kBdaKeyBuffer);
  machine_.WriteWord(kBiosDataSegment, kBdaKeyRingEnd, kBdaKeyBufferEnd);
  machine_.WriteWord(kBiosDataSegment, kBdaKeyHead, kBdaKeyBuffer);
  machine_.WriteWord(kBiosDataSegment, kBdaKeyTail, kBdaKeyBuffer);
}

uint16_t KeyboardBios::RingStart() const {
  return machine_.ReadWord(kBiosDataSegment, kBdaKeyRingStart);
}

uint16_t KeyboardBios::RingEnd() const {
  return machine_.ReadWord(kBiosDataSegment, kBdaKeyRingEnd);
}

uint16_t KeyboardBios::Next(uint16_t offset) const {
  const uint16_t next = static_cast<uint16_t>(offset + 2);
  // With the standard bounds, stepping from 003Ch gives 003Eh, which is the end, so the offset
  // wraps to 001Eh.
  return next >= RingEnd() ? RingStart() : next;
}

bool KeyboardBios::Push(uint16_t key) {
  const uint16_t tail = machine_.ReadWord(kBiosDataSegment, kBdaKeyTail);
  const uint16_t next = Next(tail);
  // One slot stays unused, since a tail that caught up with the head would read as an empty ring.
  if (next == machine_.ReadWord(kBiosDataSegment, kBdaKeyHead)) return false;
  machine_.WriteWord(kBiosDataSegment, tail, key);
  machine_.WriteWord(kBiosDataSegment, kBdaKeyTail, next);
  return true;
}

bool KeyboardBios::Peek(uint16_t* key) const {
  const uint16_t head = machine_.ReadWord(kBiosDataSegment, kBdaKeyHead);
  if (head == machine_.ReadWord(kBiosDataSegment, kBdaKeyTail)) return false;
  *key = machine_.ReadWord(kBiosDataSegment, head);
  return true;
}

void KeyboardBios::PollSource() {
  if (keys_ == nullptr) return;
  // Keys move into the ring while it has room; the rest wait at the source.
  for (;;) {
    const uint16_t tail = machine_.ReadWord(kBiosDataSegment, kBdaKeyTail);
    // Room is checked before polling, because Push would drop a key already taken from the source.
    if (Next(tail) == machine_.ReadWord(kBiosDataSegment, kBdaKeyHead)) return;
    uint16_t key = 0;
    if (!keys_->PollKey(&key)) return;
    Push(key);
  }
}

uint16_t KeyboardBios::Read(bool enhanced) {
  uint16_t key = 0;
  while (!Check(enhanced, &key)) std::this_thread::sleep_for(std::chrono::milliseconds(1));
  // Check left the key in the ring, so moving the head past it is what takes it.
  const uint16_t head = machine_.ReadWord(kBiosDataSegment, kBdaKeyHead);
  machine_.WriteWord(kBiosDataSegment, kBdaKeyHead, Next(head));
  return key;
}

bool KeyboardBios::Check(bool enhanced, uint16_t* key) {
  PollSource();
  uint16_t raw = 0;
  if (!Peek(&raw)) {
    machine_.PresentFrame(FrameReason::kKeyWait);
    return false;
  }
  *key = Translate(raw, enhanced);
  return true;
}

void KeyboardBios::Service(Registers& r) {
  uint16_t key = 0;
  switch (r.ah()) {
    case kKeyRead:
    case kKeyReadEnhanced:
      r.ax = Read(r.ah() == kKeyReadEnhanced);
      break;
    case kKeyStatus:
    case kKeyStatusEnhanced:
      if (Check(r.ah() == kKeyStatusEnhanced, &key)) {
        r.ax = key;
        r.set_zero_flag(false);
      } else {
        r.set_zero_flag(true);
      }
      break;
    case kKeyShiftFlags:
      r.set_al(machine_.ReadByte(kBiosDataSegment, kBdaShiftFlags));
      break;
    default:
      break;
  }
}

}  // namespace pc
