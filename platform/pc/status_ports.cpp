/*
 * Simulates the colour and monochrome status ports without real time: each read advances a step
 * counter, and the returned bits are computed from that step.
 */
#include "platform/pc/status_ports.h"

#include "platform/pc/bios_data.h"

namespace pc {

namespace {
constexpr uint8_t kRetrace = 0x01;
constexpr uint8_t kVerticalRetrace = 0x08;
constexpr uint8_t kVerticalSync = 0x80;

bool InHorizontalRetrace(uint32_t step) {
  return step % 4 >= 2;
}
bool InVerticalRetrace(uint32_t step) {
  return step % 64 >= 60;
}
}  // namespace

ColourStatusPort::ColourStatusPort(PortBus& bus) : PortHandler(bus, {kColourStatusPort}) {}

uint8_t ColourStatusPort::Read(uint16_t) {
  const uint32_t step = step_++;
  uint8_t value = 0;
  if (InHorizontalRetrace(step)) value |= kRetrace;
  // Vertical retrace sets bit 0 too, so steps 60 to 63 all return 09h, although steps 60 and 61
  // lie outside the horizontal retrace.
  if (InVerticalRetrace(step)) value |= kRetrace | kVerticalRetrace;
  return value;
}

MonoStatusPort::MonoStatusPort(PortBus& bus, HerculesCard card)
    : PortHandler(bus, {kMonoStatusPort}), card_(card) {}

uint8_t MonoStatusPort::Read(uint16_t) {
  const uint32_t step = step_++;
  uint8_t value = InHorizontalRetrace(step) ? kRetrace : 0;
  switch (card_) {
    case HerculesCard::kNone:
      return value | 0xF0;
    case HerculesCard::kHercules:
      break;
    case HerculesCard::kHerculesPlus:
      value |= 0x10;
      break;
    case HerculesCard::kInColor:
      value |= 0x50;
      break;
  }
  // Reads 0 to 299 leave bit 7 clear, reads 300 to 599 set it, and so on.
  if ((step / kReadsPerSyncHalf) % 2 == 1) value |= kVerticalSync;
  return value;
}

}  // namespace pc
