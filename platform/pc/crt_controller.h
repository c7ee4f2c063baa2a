#ifndef LISTUPD_PLATFORM_PC_CRT_CONTROLLER_H_
#define LISTUPD_PLATFORM_PC_CRT_CONTROLLER_H_

#include <array>
#include <cstdint>
#include <functional>

#include "platform/pc/bios_data.h"
#include "platform/pc/ports.h"

namespace pc {

// The CRT controller: an index port and a data port at 3B4h/3B5h (monochrome addressing) or
// 3D4h/3D5h (colour addressing). Only the pair selected by the adapter answers; the other reads
// FFh and ignores writes, as on an EGA or VGA whose address select follows the mode. Every
// register is kept. Registers 0Eh/0Fh hold the hardware cursor's cell address: writing the low
// byte (0Fh) completes a move and tells the owner, so a display can show the new position.
class CrtController final : public PortHandler {
 public:
  CrtController(PortBus& bus, std::function<void()> cursor_moved);

  // Which pair answers: kMonoCrtcPort or kColourCrtcPort.
  void SelectBase(uint16_t index_port) { base_ = index_port; }
  uint16_t base() const { return base_; }

  uint8_t Register(uint8_t index) const { return regs_[index]; }
  // Sets a register without telling anyone (the adapter's own programming at a mode set).
  void SetRegister(uint8_t index, uint8_t value) { regs_[index] = value; }
  // The cell address in registers 0Eh (high) and 0Fh (low).
  uint16_t CursorAddress() const {
    return static_cast<uint16_t>((regs_[kCrtcCursorHigh] << 8) | regs_[kCrtcCursorLow]);
  }
  // The display start address in registers 0Ch (high) and 0Dh (low), in cells.
  uint16_t StartAddress() const {
    return static_cast<uint16_t>((regs_[kCrtcStartHigh] << 8) | regs_[kCrtcStartLow]);
  }

  // The index port written with Index and then the data port with Value, as one 16-bit output
  // to the selected pair does.
  void WriteIndexed(uint8_t index, uint8_t value) {
    index_ = index;
    regs_[index] = value;
    if (index == kCrtcCursorLow && cursor_moved_) cursor_moved_();
  }

  uint8_t Read(uint16_t port) override;
  void Write(uint16_t port, uint8_t value) override;

 private:
  uint16_t base_;
  uint8_t index_ = 0;
  std::array<uint8_t, 256> regs_{};
  std::function<void()> cursor_moved_;
};

}  // namespace pc

#endif  // LISTUPD_PLATFORM_PC_CRT_CONTROLLER_H_
