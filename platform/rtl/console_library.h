#ifndef LISTUPD_PLATFORM_RTL_CONSOLE_LIBRARY_H_
#define LISTUPD_PLATFORM_RTL_CONSOLE_LIBRARY_H_

#include <cstdint>

#include "platform/rtl/text_file.h"

namespace rtl {

// The public console state block that the standard console library shares with every caller.
struct ConsoleState {
  uint8_t BreakActive = 1;       // a Ctrl-Break press ends the program
  uint8_t CtrlZIsEof = 0;        // Ctrl-Z ends a console input line as end of file
  uint8_t DirectWrites = 1;      // cursor and cells through the data area and video memory
  uint8_t SnowGuard = 0;         // direct writes wait for a retrace
  uint16_t ScreenMode = 3;       // low byte BIOS mode; bit 8 the 8x8 font
  uint8_t TextAttribute = 0x07;  // attribute of written characters and emptied cells
  uint16_t WindowTopLeft = 0;    // column low byte, row high byte, zero-based
  uint16_t WindowBottomRight = 0x184F;
};

// The standard console library's twenty operations. Every caller reaches them through this
// table, so a console driver that overwrites an entry serves every caller from then on.
struct ConsoleOps {
  void (*AttachConsole)(TextRec& f);
  uint8_t (*GetKey)();
  void (*SetScreenMode)(uint16_t mode);
  bool (*KeyWaiting)();
  void (*SetWindow)(uint8_t x1, uint8_t y1, uint8_t x2, uint8_t y2);
  void (*MoveCursor)(uint8_t x, uint8_t y);
  uint8_t (*CursorColumn)();
  uint8_t (*CursorRow)();
  void (*ClearWindow)();
  void (*ClearLineEnd)();
  void (*InsertRow)();
  void (*DeleteRow)();
  void (*SetForeground)(uint8_t color);
  void (*SetBackground)(uint8_t color);
  void (*DimText)();
  void (*NormalText)();
  void (*WaitMs)(uint16_t ms);
  void (*ToneOn)(uint16_t hz);
  void (*ToneOff)();
  void (*BrightText)();
};

ConsoleState& Console();
ConsoleOps& ConsoleTable();

// Initialises the standard console library: the default operations in the table and standard
// input and output bound to its own driver (writes through DOS handle 1, reads handle 0).
void InitConsoleLibrary();

}  // namespace rtl

#endif  // LISTUPD_PLATFORM_RTL_CONSOLE_LIBRARY_H_
