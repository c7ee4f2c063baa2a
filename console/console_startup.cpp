/*
 * Brings the console driver up in one ordered pass and hands a small part of the machine back at
 * exit. ConsoleStartup reads the ROM signatures, puts the driver's operations into the run-time's
 * table, takes over the exit handler and DOS break checking, and then learns the video state that
 * the cursor check, the normal attribute and the InColor set-up are built on. What exit needs is
 * kept in one StartupState, so ConsoleShutdown relies on ConsoleStartup having filled it.
 */
#include "console/console_startup.h"

#include <algorithm>
#include <array>

#include "console/console_driver.h"
#include "console/console_state.h"
#include "console/keyboard.h"
#include "console/screen.h"
#include "platform/dos/dos_services.h"
#include "platform/pc/bios_data.h"
#include "platform/pc/bios_services.h"
#include "platform/pc/machine.h"
#include "platform/rtl/console_library.h"
#include "platform/rtl/text_file.h"

namespace console {

namespace {

constexpr uint8_t kBlinkBit = 0x80;

// Bit 0 gates timer channel 2 and bit 1 lets its output through to the speaker.
constexpr uint8_t kSpeakerGateBits = 0x03;
constexpr uint8_t kInColorExceptionMask = 0x1F;
constexpr uint8_t kMonochromeMode = 7;

// Cursor shapes (start line high byte, end line low byte) that some BIOSes leave wrong, and
// what they become.
constexpr uint16_t kColourCursorShape = 0x0607;
constexpr uint16_t kMonoCursorShape = 0x0B0C;
constexpr uint16_t kBrokenCursorShape = 0x0067;

constexpr std::array<uint8_t, 6> kCompaqSignature = {'C', 'O', 'M', 'P', 'A', 'Q'};
constexpr std::array<uint8_t, 6> kZenithSignature = {'Z', 'e', 'n', 'i', 't', 'h'};

StartupState startup_state;

// The cast keeps the address within the 64K ROM segment, so an offset running past FFFFh wraps to
// 0.
std::array<uint8_t, 6> ReadRom(uint16_t offset) {
  std::array<uint8_t, 6> bytes{};
  pc::Machine& machine = pc::CurrentMachine();
  for (size_t i = 0; i < bytes.size(); i++) {
    bytes[i] = machine.ReadByte(pc::kRomSegment, static_cast<uint16_t>(offset + i));
  }
  return bytes;
}

// The high byte of ScreenMode holds flags such as DetectAdapter's font bit, so the cast drops it:
// 0103h gives mode 3.
uint8_t ModeNumber() {
  return static_cast<uint8_t>(rtl::Console().ScreenMode);
}

// DirectWrites stays on only when the BIOS data area's cursor agrees with the BIOS's report.
void CheckDirectCursor() {
  rtl::ConsoleState& state = rtl::Console();
  state.DirectWrites = 0;
  uint16_t from_bios = GetCursor().position;
  state.DirectWrites = 1;
  uint16_t from_data_area = GetCursor().position;
  if (from_bios != from_data_area) state.DirectWrites = 0;
}

// Needs ActivePage from ReadVideoState. The BIOS returns the cell's attribute in AH; bit 7 is
// dropped so that a blinking cell, say 9Eh, gives a steady 1Eh for later text.
uint8_t AttributeUnderCursor() {
  pc::Registers regs;
  regs.set_ah(pc::kVideoReadCell);
  regs.set_bh(Video().ActivePage);
  pc::CurrentMachine().Interrupt(pc::kVideoInterrupt, regs);
  return static_cast<uint8_t>(regs.ah() & ~kBlinkBit);
}

// Reads the port first because its other bits have other uses: 4Bh becomes 48h.
void SpeakerOff() {
  pc::Machine& machine = pc::CurrentMachine();
  machine.Out(pc::kSpeakerPort,
              static_cast<uint8_t>(machine.In(pc::kSpeakerPort) & ~kSpeakerGateBits));
}

void SetUpInColor() {
  uint8_t value = static_cast<uint8_t>(Settings().InColorExceptionReg & kInColorExceptionMask);
  // The low byte of the word selects the CRT controller register and the high byte is its new
  // value.
  pc::CurrentMachine().OutWord(pc::kMonoCrtcPort,
                               static_cast<uint16_t>(pc::kCrtcInColorException | (value << 8)));
  Settings().InColorExceptionReg = value;
}

void BindStandardFiles() {
  AttachConsole(rtl::Input());
  rtl::Reset(rtl::Input());
  AttachConsole(rtl::Output());
  rtl::Rewrite(rtl::Output());
}

// Only the word in the BIOS data area changes; the hardware keeps its shape.
void RepairCursorShape() {
  pc::Machine& machine = pc::CurrentMachine();
  uint16_t shape = machine.ReadWord(pc::kBiosDataSegment, pc::kBdaCursorShape);
  if (shape == kColourCursorShape && ModeNumber() == kMonochromeMode) {
    machine.WriteWord(pc::kBiosDataSegment, pc::kBdaCursorShape, kMonoCursorShape);
  } else if (shape == kBrokenCursorShape) {
    machine.WriteWord(pc::kBiosDataSegment, pc::kBdaCursorShape, kColourCursorShape);
  }
}

}  // namespace

StartupState& Startup() {
  return startup_state;
}

void HookStandardConsole() {
  rtl::ConsoleOps& table = rtl::ConsoleTable();
  table.AttachConsole = AttachConsole;
  table.GetKey = GetKey;
  table.SetScreenMode = SetScreenMode;
  table.KeyWaiting = KeyWaiting;
  table.SetWindow = SetWindow;
  table.MoveCursor = MoveCursor;
  table.CursorColumn = CursorColumn;
  table.CursorRow = CursorRow;
  table.ClearWindow = ClearWindow;
  table.ClearLineEnd = ClearLineEnd;
  table.InsertRow = InsertRow;
  table.DeleteRow = DeleteRow;
  table.SetForeground = SetForeground;
  table.SetBackground = SetBackground;
  table.DimText = DimText;
  table.NormalText = NormalText;
  table.WaitMs = WaitMs;
  table.ToneOn = ToneOn;
  table.ToneOff = ToneOff;
}

void ConsoleStartup() {
  StartupState& s = startup_state;
  rtl::ConsoleState& state = rtl::Console();

  s.FirstRomSignature = ReadRom(pc::kRomSignatureOffset);
  s.SecondRomSignature = ReadRom(pc::kRomSecondSignatureOffset);

  HookStandardConsole();

  state.BreakActive = 1;
  state.CtrlZIsEof = 0;

  // Read before the next line clears it, since ConsoleShutdown puts this value back.
  s.SavedBreakState = dos::Current().GetBreakState();
  dos::Current().SetBreakState(0);

  s.SavedExitHandler = rtl::GetExitProc();
  rtl::SetExitProc(ConsoleShutdown);

  // Each name counts in one place only and must match in case: Zenith at the first offset does not
  // set the flag.
  s.NoSnowMachine =
      s.FirstRomSignature == kCompaqSignature || s.SecondRomSignature == kZenithSignature;

  PendingScanCode() = 0;
  BreakPending() = 0;
  Video().ScreenColumns = 80;

  // The order matters: DetectAdapter uses the mode and columns read here, DetectHercules looks at
  // the adapter kind, and the snow guard needs that kind as well.
  ReadVideoState();
  DetectAdapter();
  Video().HerculesKind = DetectHercules();
  state.SnowGuard = Video().AdapterKind == kAdapterCga && !s.NoSnowMachine ? 1 : 0;
  SetFullWindow();

  CheckDirectCursor();

  NormalAttribute() = AttributeUnderCursor();
  state.TextAttribute = NormalAttribute();

  dos::Current().SetVector(pc::kBreakInterrupt, [](pc::Registers&) { BreakInterrupt(); });
  CalibrateDelayWhenNeeded();

  SpeakerOff();
  if (Video().HerculesKind == kHerculesInColor) SetUpInColor();

  BindStandardFiles();
  RepairCursorShape();
}

void ConsoleShutdown() {
  rtl::SetExitProc(startup_state.SavedExitHandler);
  dos::Current().SetBreakState(startup_state.SavedBreakState);
}

// Only copies a flag; the program is not stopped inside the interrupt.
void BreakInterrupt() {
  BreakPending() = rtl::Console().BreakActive;
}

}  // namespace console
