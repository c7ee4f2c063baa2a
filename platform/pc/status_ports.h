#ifndef LISTUPD_PLATFORM_PC_STATUS_PORTS_H_
#define LISTUPD_PLATFORM_PC_STATUS_PORTS_H_

#include <cstdint>

#include "platform/pc/ports.h"
#include "platform/pc/profile.h"

namespace pc {

// The colour adapter's status port 3DAh. The beam is modelled as advancing one step per read:
// bit 0 (video memory free of snow: a horizontal or vertical retrace) is set on two reads out of
// four, and bit 3 (vertical retrace) on four reads out of sixty-four, so every wait for a retrace
// to start or to end finishes within a few reads.
class ColourStatusPort final : public PortHandler {
 public:
  explicit ColourStatusPort(PortBus& bus);
  uint8_t Read(uint16_t port) override;
  void Write(uint16_t, uint8_t) override {}

 private:
  uint32_t step_ = 0;
};

// The monochrome status port 3BAh. Bit 0 follows the horizontal retrace as on the colour port.
// On a Hercules card bit 7 (vertical sync) toggles every few hundred reads and bits 4-6 identify
// the card (000b Hercules, 001b Hercules Plus, 101b InColor); on a plain MDA bits 4-7 read as 1
// and never change.
class MonoStatusPort final : public PortHandler {
 public:
  MonoStatusPort(PortBus& bus, HerculesCard card);
  uint8_t Read(uint16_t port) override;
  void Write(uint16_t, uint8_t) override {}

  static constexpr uint32_t kReadsPerSyncHalf = 300;

 private:
  HerculesCard card_;
  uint32_t step_ = 0;
};

}  // namespace pc

#endif  // LISTUPD_PLATFORM_PC_STATUS_PORTS_H_
