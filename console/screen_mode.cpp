// Screen mode and the 8x8 font.
#include "console/screen.h"
#include "console/video_access.h"

namespace console {

using namespace video;

namespace {
constexpr uint16_t kFontBit = 0x0100;
constexpr uint8_t kMonoMode = 7;
constexpr uint16_t kFontCursorShape = 0x0507;
constexpr uint8_t kBlinkMask = 0x7F;

// Changes the cursor emulation bit alone in the BIOS data area and writes the other bits back as
// they were.
void ChangeEgaInfo(bool set_cursor_emulation) {
  pc::Machine& machine = pc::CurrentMachine();
  uint8_t info = machine.ReadByte(pc::kBiosDataSegment, pc::kBdaEgaInfo);
  info = set_cursor_emulation ? (info | pc::kEgaInfoCursorEmulation)
                              : (info & ~pc::kEgaInfoCursorEmulation);
  machine.WriteByte(pc::kBiosDataSegment, pc::kBdaEgaInfo, info);
}
}  // namespace

void SetScreenMode(uint16_t mode) {
  // Cleared before the mode is set; LoadFont8x8 sets the bit again only once the font is in.
  ChangeEgaInfo(false);
  pc::Registers regs;
  regs.set_ah(pc::kVideoSetMode);
  // The cast drops bit 8: 0103h sets mode 3 and asks for the font separately.
  regs.set_al(static_cast<uint8_t>(mode));
  CallBios(regs);
  if ((mode & kFontBit) != 0) {
    // The font is loaded into the new mode, so its checks see the new mode and columns.
    ReadVideoState();
    LoadFont8x8();
  }
  ReadVideoState();
  DetectAdapter();
  SetFullWindow();
  if (!Video().InTextMode) {
    regs = pc::Registers{};
    regs.set_ah(pc::kVideoReadCell);
    regs.set_bh(Video().ActivePage);
    const uint8_t attribute = CallBios(regs).ah() & kBlinkMask;
    rtl::Console().TextAttribute = attribute;
    NormalAttribute() = attribute;
  }
}

void LoadFont8x8() {
  DetectAdapter();
  // Lesser adapters leave here with no font loaded and the emulation bit as it was.
  if (Video().AdapterKind < kAdapterEga) return;
  pc::Registers regs;
  regs.set_ah(pc::kVideoFont);
  regs.set_al(pc::kVideoFontLoad8x8);
  regs.set_bl(0);
  CallBios(regs);
  ChangeEgaInfo(true);
  // Mode 7 keeps its own cursor shape; 0107h counts as mode 7, since only the low byte is
  // compared.
  if (static_cast<uint8_t>(rtl::Console().ScreenMode) != kMonoMode) {
    regs = pc::Registers{};
    regs.set_ah(pc::kVideoSetCursorShape);
    regs.cx = kFontCursorShape;
    CallBios(regs);
  }
  // Run again because the font changed the number of rows.
  DetectAdapter();
  regs = pc::Registers{};
  regs.set_ah(pc::kVideoAlternate);
  regs.set_bl(pc::kVideoAltPrintScreen);
  CallBios(regs);
}

}  // namespace console
