/*
 * Finds out which video mode, page and adapter are in use and keeps the answers in one VideoState
 * that the driver shares. The calls build on each other: ReadVideoState supplies the mode number
 * and columns, DetectAdapter uses them to settle the adapter and its rows, and DetectHercules
 * looks closer only when that adapter is an MDA. The mode number itself lives in the run-time's
 * ScreenMode, whose high byte carries the font flag.
 */
#include "console/console_state.h"

#include <array>

#include "platform/pc/bios_data.h"
#include "platform/pc/bios_services.h"
#include "platform/pc/machine.h"

namespace console {

namespace {

constexpr uint8_t kMonoMode = 7;
constexpr uint8_t kLastTextMode = 3;
constexpr uint8_t kModeBit7 = 0x80;
constexpr uint16_t kFontBit = 0x0100;
constexpr uint8_t kForcedDetect = 0xFF;
constexpr uint8_t kDisplayCombinationAnswer = 0x1A;
constexpr uint16_t kEquipmentVideoBits = 0x0030;
constexpr uint8_t kVerticalSync = 0x80;
// Bounds the wait for a sync change, so that a card whose bit never moves cannot hang detection.
constexpr int kSyncReads = 32768;

// Display combination codes 00h-0Ch and the adapter they name; kProbe sends detection on to the
// EGA probe.
constexpr uint8_t kProbe = 0xFF;
constexpr std::array<uint8_t, 13> kDisplayCodes = {
    kProbe,      kAdapterMda, kAdapterCga, kProbe,       kAdapterEga,  kAdapterEga,  kAdapterPga,
    kAdapterVga, kAdapterVga, kProbe,      kAdapterMcga, kAdapterMcga, kAdapterMcga,
};

VideoState video_state;
ConsoleSettings settings;

uint8_t ModeNumber() {
  return static_cast<uint8_t>(rtl::Console().ScreenMode);
}

// The fallback when no adapter reports itself: mode 7 means an MDA, and any other mode a CGA.
uint8_t MonoOrCga() {
  return ModeNumber() == kMonoMode ? kAdapterMda : kAdapterCga;
}

// Kinds learned from the display code, the EGA probe or the forced setting; false when the
// probes found no adapter that reports its rows.
bool DetectReportingAdapter(pc::Machine& machine) {
  pc::Registers regs;
  regs.set_ah(pc::kVideoDisplayCombination);
  regs.set_al(0x00);
  machine.Interrupt(pc::kVideoInterrupt, regs);
  // AL comes back as 1Ah only from a BIOS that has the function. The size check comes before the
  // lookup, so a code such as FFh goes on to the EGA probe; code 08h gives a VGA.
  if (regs.al() == kDisplayCombinationAnswer && regs.bl() < kDisplayCodes.size() &&
      kDisplayCodes[regs.bl()] != kProbe) {
    video_state.AdapterKind = kDisplayCodes[regs.bl()];
    return true;
  }

  video_state.AdapterKind = kAdapterEga;
  regs = pc::Registers{};
  regs.set_ah(pc::kVideoAlternate);
  regs.set_bh(0xFF);  // an EGA BIOS puts 0 or 1 into BH
  regs.set_bl(pc::kVideoEgaInformation);
  // A BIOS without this function leaves CX alone, so FFFFh coming back means no EGA.
  regs.cx = 0xFFFF;
  machine.Interrupt(pc::kVideoInterrupt, regs);
  if (regs.cx == 0xFFFF || regs.bh() > 1) return false;
  const bool mono_display = regs.bh() == 1;
  // An EGA on a colour display while mode 7 is running is not the adapter in use, so the two must
  // agree.
  return mono_display == (ModeNumber() == kMonoMode);
}

}  // namespace

VideoState& Video() {
  return video_state;
}
ConsoleSettings& Settings() {
  return settings;
}

void ReadVideoState() {
  pc::Machine& machine = pc::CurrentMachine();
  rtl::ConsoleState& console = rtl::Console();
  pc::Registers regs;
  regs.set_ah(pc::kVideoGetMode);
  machine.Interrupt(pc::kVideoInterrupt, regs);
  const uint8_t mode = regs.al() & ~kModeBit7;
  // Replaces the mode number and keeps the flags in the high byte.
  console.ScreenMode = static_cast<uint16_t>((console.ScreenMode & 0xFF00) | mode);
  video_state.ScreenColumns = regs.ah();
  video_state.ActivePage = regs.bh();
  video_state.InTextMode = true;
  if (mode == kMonoMode) {
    video_state.VideoSegment = pc::kMonoSegment;
  } else {
    const uint16_t page_start = machine.ReadWord(pc::kBiosDataSegment, pc::kBdaPageStart);
    // The page start is in bytes and a segment counts 16 of them: page 1 at 1000h gives B800h +
    // 100h = B900h.
    video_state.VideoSegment = static_cast<uint16_t>(pc::kColourSegment + page_start / 16);
    if (mode > kLastTextMode) video_state.InTextMode = false;
  }

  video_state.ShadowActive = false;
  if (settings.UseShadowBuffer == 1) {
    regs = pc::Registers{};
    regs.set_ah(pc::kVideoShadowBuffer);
    regs.es = video_state.VideoSegment;
    regs.di = 0;
    machine.Interrupt(pc::kVideoInterrupt, regs);
    // A BIOS without a shadow buffer leaves ES as it was, so only a changed segment is taken over.
    if (regs.es != video_state.VideoSegment) {
      video_state.VideoSegment = regs.es;
      video_state.ShadowActive = true;
    }
  }
}

void DetectAdapter() {
  pc::Machine& machine = pc::CurrentMachine();
  rtl::ConsoleState& console = rtl::Console();
  video_state.ScreenRows = 25;
  video_state.LastRow = 24;
  // Drops an old font flag, which is set again below only if the rows call for it.
  console.ScreenMode &= 0x00FF;

  const uint8_t forced = settings.ForcedAdapter;
  if (forced != kForcedDetect && forced <= kAdapterVga) {
    // Forcing MDA or CGA still lets the mode choose between the two, and 25 rows stay.
    if (forced <= kAdapterCga) {
      video_state.AdapterKind = MonoOrCga();
      return;
    }
    video_state.AdapterKind = forced;
  } else if (!DetectReportingAdapter(machine)) {
    video_state.AdapterKind = MonoOrCga();
    return;
  }

  // The byte holds the last row counted from 0, so 49 means 50 rows. The fallback paths have
  // returned by now.
  const uint8_t last_row = machine.ReadByte(pc::kBiosDataSegment, pc::kBdaRowsMinus1);
  video_state.LastRow = last_row;
  video_state.ScreenRows = static_cast<uint8_t>(last_row + 1);
  const bool font_rows = (video_state.ScreenRows == 43 && video_state.AdapterKind == kAdapterEga) ||
                         (video_state.ScreenRows == 50 && video_state.AdapterKind == kAdapterVga);
  if (video_state.ScreenColumns <= 80 && video_state.ScreenRows != 25 && font_rows) {
    console.ScreenMode |= kFontBit;
  }
}

uint8_t DetectHercules() {
  if (video_state.AdapterKind != kAdapterMda) return kHerculesNone;
  pc::Machine& machine = pc::CurrentMachine();
  pc::Registers regs;
  machine.Interrupt(pc::kEquipmentInterrupt, regs);
  // Both equipment bits set mean a monochrome display at power-up.
  if ((regs.ax & kEquipmentVideoBits) != kEquipmentVideoBits) return kHerculesNone;

  // A Hercules card toggles this bit with its vertical sync; if it never changes, the card is
  // taken as a plain MDA.
  const uint8_t kept = machine.In(pc::kMonoStatusPort) & kVerticalSync;
  bool changed = false;
  for (int i = 0; i < kSyncReads && !changed; ++i) {
    changed = (machine.In(pc::kMonoStatusPort) & kVerticalSync) != kept;
  }
  if (!changed) return kHerculesNone;
  // Bits 4 to 6 identify the card: a status of 50h gives 5, an InColor, and 10h gives 1, a Plus.
  switch ((machine.In(pc::kMonoStatusPort) >> 4) & 0x07) {
    case 0x05:
      return kHerculesInColor;
    case 0x01:
      return kHerculesPlus;
    default:
      return kHercules;
  }
}

}  // namespace console
