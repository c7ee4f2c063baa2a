#ifndef LISTUPD_PLATFORM_PC_KEYBOARD_BIOS_H_
#define LISTUPD_PLATFORM_PC_KEYBOARD_BIOS_H_

#include <cstdint>

#include "platform/pc/devices.h"
#include "platform/pc/machine.h"

namespace pc {

// The keyboard BIOS (INT 16h) over the type-ahead ring in the data area: head 0040:001A, tail
// 0040:001C, the ring's bounds 0040:0080/0082 (001Eh and 003Eh, 16 words, so 15 keys fit). Keys
// come from the keyboard interrupt (Push) and, at every service call, from the attached key
// source. Functions 00h and 01h are the standard ones: an enhanced key (character E0h with a
// scan code) reads as character 00h there; 10h and 11h give it as it is.
class KeyboardBios {
 public:
  explicit KeyboardBios(Machine& machine);

  // Sets the ring empty at its standard place.
  void Reset();
  void AttachKeySource(KeySource* keys) { keys_ = keys; }

  void Service(Registers& regs);

  // The keyboard interrupt's side: false, and the key is lost, when the ring is full.
  bool Push(uint16_t key);
  // The next key without taking it; false when the ring is empty.
  bool Peek(uint16_t* key) const;
  // 00h / 10h: waits for a key and takes it. While none is there the key source is polled
  // every millisecond and the display shown what the program waits on.
  uint16_t Read(bool enhanced);
  // 01h / 11h: the next key, left in the ring; false (and a frame for the display) when none.
  bool Check(bool enhanced, uint16_t* key);

 private:
  uint16_t RingStart() const;
  uint16_t RingEnd() const;
  uint16_t Next(uint16_t offset) const;
  void PollSource();

  Machine& machine_;
  KeySource* keys_ = nullptr;
};

}  // namespace pc

#endif  // LISTUPD_PLATFORM_PC_KEYBOARD_BIOS_H_
