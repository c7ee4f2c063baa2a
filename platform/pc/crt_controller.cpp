/*
 * Serves port reads and writes for the CRT controller's registers: the index port selects a
 * register, and the data port then reads or writes it.
 */
#include "platform/pc/crt_controller.h"

#include <utility>

#include "platform/pc/bios_data.h"

namespace pc {

CrtController::CrtController(PortBus& bus, std::function<void()> cursor_moved)
    : PortHandler(bus, {kMonoCrtcPort, kMonoCrtcPort + 1, kColourCrtcPort, kColourCrtcPort + 1}),
      base_(kColourCrtcPort),
      cursor_moved_(std::move(cursor_moved)) {}

uint8_t CrtController::Read(uint16_t port) {
  if (port == base_) return index_;
  if (port == base_ + 1) return regs_[index_];
  return 0xFF;
}

void CrtController::Write(uint16_t port, uint8_t value) {
  if (port == base_) {
    index_ = value;
  } else if (port == base_ + 1) {
    regs_[index_] = value;
    // Signals on the low byte alone, so 0Eh must be written first for the callback to see the
    // whole new address.
    if (index_ == kCrtcCursorLow && cursor_moved_) cursor_moved_();
  }
}

}  // namespace pc
