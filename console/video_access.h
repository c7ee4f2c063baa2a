#ifndef LISTUPD_CONSOLE_VIDEO_ACCESS_H_
#define LISTUPD_CONSOLE_VIDEO_ACCESS_H_

#include <cstdint>

#include "console/console_state.h"
#include "platform/pc/bios_data.h"
#include "platform/pc/bios_services.h"
#include "platform/pc/machine.h"
#include "platform/rtl/console_library.h"

// Small helpers the screen primitives share: BIOS calls, cell addresses and window corners.
namespace console::video {

inline constexpr uint8_t kBlank = 0x20;

inline pc::Registers CallBios(pc::Registers regs) {
  pc::CurrentMachine().Interrupt(pc::kVideoInterrupt, regs);
  return regs;
}

// A word of the BIOS data area, straight from the machine's memory where it keeps the area so.
inline uint16_t DataWord(const pc::Machine& machine, uint16_t offset) {
  if (const uint8_t* area = machine.DataArea()) {
    return static_cast<uint16_t>(area[offset] | (area[offset + 1] << 8));
  }
  return machine.ReadWord(pc::kBiosDataSegment, offset);
}

// Cursor and cells go through the data area and video memory rather than the BIOS.
inline bool DirectCursor() {
  return rtl::Console().DirectWrites != 0 && !Video().ShadowActive;
}
inline bool DirectCells() {
  return rtl::Console().DirectWrites == 1 && Video().InTextMode;
}

// The byte offset of a position's cell from the start of VideoSegment.
inline uint32_t CellOffset(uint8_t column, uint8_t row) {
  return (static_cast<uint32_t>(row) * Video().ScreenColumns + column) * 2;
}
inline uint8_t* VideoCells() {
  return pc::CurrentMachine().Pointer(Video().VideoSegment, 0);
}

inline uint8_t WindowLeft() {
  return static_cast<uint8_t>(rtl::Console().WindowTopLeft);
}
inline uint8_t WindowTop() {
  return static_cast<uint8_t>(rtl::Console().WindowTopLeft >> 8);
}
inline uint8_t WindowRight() {
  return static_cast<uint8_t>(rtl::Console().WindowBottomRight);
}
inline uint8_t WindowBottom() {
  return static_cast<uint8_t>(rtl::Console().WindowBottomRight >> 8);
}

}  // namespace console::video

#endif  // LISTUPD_CONSOLE_VIDEO_ACCESS_H_
