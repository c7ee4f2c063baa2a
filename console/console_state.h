#ifndef LISTUPD_CONSOLE_CONSOLE_STATE_H_
#define LISTUPD_CONSOLE_CONSOLE_STATE_H_

#include <cstdint>

#include "platform/rtl/console_library.h"

// The console driver's state records and settings, and the routines that learn the video
// hardware's state. The public console state (window, attribute, mode, switches) is the
// run-time's rtl::ConsoleState, reached through rtl::Console(); what detection learns is kept
// in VideoState. All hardware access goes through pc::CurrentMachine().
namespace console {

// Adapter kinds (VideoState::AdapterKind).
enum AdapterKindCode : uint8_t {
  kAdapterMda = 0,
  kAdapterCga = 1,
  kAdapterMcga = 2,
  kAdapterEga = 3,
  kAdapterVga = 4,
  kAdapterPga = 5,
};

// Hercules kinds (VideoState::HerculesKind).
enum HerculesKindCode : uint8_t {
  kHerculesNone = 0,
  kHercules = 1,
  kHerculesPlus = 2,
  kHerculesInColor = 3,
};

// What detection learns about the video hardware.
struct VideoState {
  uint8_t ActivePage = 0;       // active display page, as the BIOS reports it
  uint16_t ScreenColumns = 80;  // characters per row (from an 8-bit value)
  uint16_t ScreenRows = 25;     // rows on the screen (25 unless read from the BIOS data area)
  uint16_t LastRow = 24;        // ScreenRows - 1
  uint8_t AdapterKind = kAdapterMda;
  uint8_t HerculesKind = kHerculesNone;
  bool InTextMode = true;          // BIOS modes 0-3 and 7
  uint16_t VideoSegment = 0xB800;  // segment of the active page's cells
  bool ShadowActive = false;       // VideoSegment is a multitasker's shadow buffer
};

// The driver's settings. Nothing in the program changes them except FillChar, which direct
// scrolling and every console write with characters to write set back to a blank.
struct ConsoleSettings {
  uint8_t UseShadowBuffer = 0;   // ReadVideoState asks a multitasker for a shadow buffer
  uint8_t BiosScroll = 1;        // scroll and clear through the BIOS while FillChar is a blank
  uint8_t ForcedAdapter = 0xFF;  // 0-4 take that adapter kind instead of detecting
  uint8_t EnhancedKeyboard = 0;  // read keys with the enhanced-keyboard BIOS functions
  uint8_t FillChar = ' ';        // character of the cells that direct scrolling empties
  uint8_t InColorExceptionReg = 0x27;  // kept copy of the InColor's CRT controller register 17h
};

VideoState& Video();
ConsoleSettings& Settings();

// Learns the mode, columns and active page from the BIOS (INT 10h AH = 0Fh) and where the
// active page's cells are: B000h in mode 7, otherwise B800h plus the page's start offset from
// 0040:004E. Fills the low byte of ScreenMode (bit 7 of the mode dropped), ScreenColumns,
// ActivePage, InTextMode, VideoSegment and ShadowActive. With UseShadowBuffer set, a multitasker
// that returns another segment from INT 10h AH = FEh supplies VideoSegment.
void ReadVideoState();

// Learns which adapter drives the display and how many rows it shows: ForcedAdapter 0-4 if set,
// else the BIOS's display combination code (INT 10h AX = 1A00h), else the EGA probe (INT 10h
// AH = 12h, BL = 10h), else MDA or CGA by the mode. For an EGA, VGA, MCGA or PGA the rows come
// from 0040:0084, and bit 8 of ScreenMode is set for 43 rows on an EGA or 50 on a VGA in at most
// 80 columns (the 8x8 font). Fills AdapterKind, ScreenRows, LastRow and the high byte of
// ScreenMode. REQUIRES: ReadVideoState has run.
void DetectAdapter();

// Which Hercules card sits behind a monochrome adapter: none unless the adapter is an MDA and
// the equipment word shows the monochrome mode; then a card whose vertical sync bit (port 3BAh,
// bit 7) changes within 32,768 reads is told apart by bits 4-6 of that port. REQUIRES:
// DetectAdapter has run.
uint8_t DetectHercules();

}  // namespace console

#endif  // LISTUPD_CONSOLE_CONSOLE_STATE_H_
