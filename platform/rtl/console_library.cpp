/*
 * Fills the console operations table and binds standard input and output to a small driver over
 * DOS handles 0 and 1. InitConsoleLibrary has to run before a caller uses the table, because its
 * entries are null until then. Operations on screen, keyboard and speaker go to the current PC;
 * without one they use handle 0, give a fixed answer or skip the hardware. Window, mode and
 * attribute sit in one shared ConsoleState, so moving, clearing and scrolling follow whatever was
 * last stored there. Text written through the driver goes straight to DOS and takes no notice of
 * window or attribute.
 */
#include "platform/rtl/console_library.h"

#include <chrono>
#include <thread>

#include "platform/dos/dos_services.h"
#include "platform/pc/bios_data.h"
#include "platform/pc/bios_services.h"
#include "platform/pc/machine.h"

namespace rtl {

namespace {

// The default operations reach the BIOS through the numbers of platform/pc/bios_services.h and
// read the data area and the ports named in platform/pc/bios_data.h.
constexpr uint8_t kDefaultLastRow = 24;

// The speaker: timer channel 2 drives it while bits 0 and 1 of port 61h are set.
constexpr uint8_t kChannel2SquareWave = 0xB6;
constexpr uint8_t kSpeakerGateBits = 0x03;
// Divided by the pitch this gives the channel 2 divisor: 1193180 / 19 = 62798 fits in 16 bits,
// 1193180 / 18 = 66287 does not.
constexpr uint32_t kTimerClockHz = 1193180;
constexpr uint16_t kLowestToneHz = 19;  // lower tones need a divisor beyond 16 bits

constexpr uint8_t kEndOfFileChar = 0x1A;
constexpr uint16_t kDiskWriteError = 101;  // DOS took fewer bytes than it was given
constexpr uint8_t kBrightBit = 0x08;

ConsoleState console_state;
ConsoleOps console_table;
uint8_t normal_attribute = 0x07;
// Second half of an extended key, owed to the next DefaultGetKey call; 0 means nothing is owed.
uint8_t pending_scan_code = 0;

bool HasMachine() {
  return pc::HasCurrentMachine();
}

// Needs a current machine, so callers test HasMachine first. AH is overwritten here; the other
// registers go in as the caller filled them, and the returned copy holds the BIOS results.
pc::Registers CallBios(uint8_t n, uint8_t function, pc::Registers regs = {}) {
  regs.set_ah(function);
  pc::CurrentMachine().Interrupt(n, regs);
  return regs;
}

uint8_t ActivePage() {
  return pc::CurrentMachine().ReadByte(pc::kBiosDataSegment, pc::kBdaActivePage);
}

uint8_t ScreenColumns() {
  // A zero column count would make SetFullWindow's "columns - 1" wrap to 255, hence the fallback.
  uint8_t columns = pc::CurrentMachine().ReadByte(pc::kBiosDataSegment, pc::kBdaColumns);
  return columns != 0 ? columns : 80;
}

uint8_t ScreenLastRow() {
  uint8_t last_row = pc::CurrentMachine().ReadByte(pc::kBiosDataSegment, pc::kBdaRowsMinus1);
  return last_row != 0 ? last_row : kDefaultLastRow;
}

uint8_t Low(uint16_t word) {
  return static_cast<uint8_t>(word);
}
uint8_t High(uint16_t word) {
  return static_cast<uint8_t>(word >> 8);
}
// Same layout as DX in the BIOS cursor calls: column 10, row 5 gives 0x050A.
uint16_t Position(uint8_t column, uint8_t row) {
  return static_cast<uint16_t>(column | (row << 8));
}

uint16_t CursorPosition() {
  pc::Registers regs;
  regs.set_bh(ActivePage());
  return CallBios(pc::kVideoInterrupt, pc::kVideoReadCursor, regs).dx;
}

void PlaceCursor(uint16_t position) {
  pc::Registers regs;
  regs.set_bh(ActivePage());
  regs.dx = position;
  CallBios(pc::kVideoInterrupt, pc::kVideoSetCursor, regs);
}

// Scrolls the rectangle through the video BIOS; Lines 0 clears it.
void Scroll(uint8_t function, uint8_t lines, uint16_t top_left, uint16_t bottom_right) {
  pc::Registers regs;
  regs.set_al(lines);
  // Emptied cells take the current attribute, so a colour change shows in the next clear or
  // scroll.
  regs.set_bh(console_state.TextAttribute);
  regs.cx = static_cast<uint16_t>((High(top_left) << 8) | Low(top_left));
  regs.dx = static_cast<uint16_t>((High(bottom_right) << 8) | Low(bottom_right));
  CallBios(pc::kVideoInterrupt, function, regs);
}

// The default operations: the least that works, through the BIOS when there is a PC.

uint8_t DefaultGetKey() {
  // The owed scan code comes before any new key, or the two halves of an extended key would be
  // split.
  if (pending_scan_code != 0) {
    uint8_t code = pending_scan_code;
    pending_scan_code = 0;
    return code;
  }
  if (!HasMachine()) {
    uint8_t c = 0;
    uint16_t done = 0;
    if (dos::Current().Read(dos::kStdIn, &c, 1, &done) != 0 || done == 0) return kEndOfFileChar;
    return c;
  }
  pc::Registers regs = CallBios(pc::kKeyboardInterrupt, pc::kKeyRead);
  // A character of 0 marks an extended key: the caller gets 0 now and the scan code on the next
  // call.
  if (regs.al() == 0) pending_scan_code = regs.ah();
  return regs.al();
}

bool DefaultKeyWaiting() {
  // An owed scan code counts as a waiting key even when the BIOS buffer is empty.
  if (pending_scan_code != 0) return true;
  if (!HasMachine()) return false;
  return !CallBios(pc::kKeyboardInterrupt, pc::kKeyStatus).zero_flag();
}

void SetFullWindow() {
  console_state.WindowTopLeft = 0;
  console_state.WindowBottomRight =
      HasMachine() ? Position(static_cast<uint8_t>(ScreenColumns() - 1), ScreenLastRow())
                   : Position(79, kDefaultLastRow);
}

void DefaultSetScreenMode(uint16_t mode) {
  if (HasMachine()) {
    pc::Registers regs;
    // Only the low byte goes to the BIOS, while ScreenMode keeps the whole word.
    regs.set_al(Low(mode));
    CallBios(pc::kVideoInterrupt, pc::kVideoSetMode, regs);
  }
  console_state.ScreenMode = mode;
  // Must follow the mode call, since the new screen size is read from the BIOS data area.
  SetFullWindow();
}

void DefaultSetWindow(uint8_t x1, uint8_t y1, uint8_t x2, uint8_t y2) {
  // Converts one-based corners to zero-based. A 0 wraps to 255 and fails the range checks below,
  // leaving window and cursor as they were.
  uint8_t left = static_cast<uint8_t>(x1 - 1), top = static_cast<uint8_t>(y1 - 1);
  uint8_t right = static_cast<uint8_t>(x2 - 1), bottom = static_cast<uint8_t>(y2 - 1);
  if (!HasMachine() || top > bottom || left > right || right >= ScreenColumns() ||
      bottom > ScreenLastRow()) {
    return;
  }
  console_state.WindowTopLeft = Position(left, top);
  console_state.WindowBottomRight = Position(right, bottom);
  PlaceCursor(console_state.WindowTopLeft);
}

void DefaultMoveCursor(uint8_t x, uint8_t y) {
  if (!HasMachine()) return;
  // Worked out as int so that large arguments cannot wrap back into the window. With the window's
  // corner at 0x050A, x 3 and y 2 give column 12, row 6.
  int row = y - 1 + High(console_state.WindowTopLeft);
  int column = x - 1 + Low(console_state.WindowTopLeft);
  if (y == 0 || row > High(console_state.WindowBottomRight)) return;
  if (x == 0 || column > Low(console_state.WindowBottomRight)) return;
  PlaceCursor(Position(static_cast<uint8_t>(column), static_cast<uint8_t>(row)));
}

uint8_t DefaultCursorColumn() {
  if (!HasMachine()) return 1;
  // Inverse of DefaultMoveCursor: screen column 12 in a window starting at column 10 gives 12 - 10
  // + 1 = 3.
  return static_cast<uint8_t>(Low(CursorPosition()) - Low(console_state.WindowTopLeft) + 1);
}

uint8_t DefaultCursorRow() {
  if (!HasMachine()) return 1;
  return static_cast<uint8_t>(High(CursorPosition()) - High(console_state.WindowTopLeft) + 1);
}

void DefaultClearWindow() {
  if (!HasMachine()) return;
  Scroll(pc::kVideoScrollUp, 0, console_state.WindowTopLeft, console_state.WindowBottomRight);
  PlaceCursor(console_state.WindowTopLeft);
}

void DefaultClearLineEnd() {
  if (!HasMachine()) return;
  uint16_t cursor = CursorPosition();
  // A rectangle one row high, from the cursor to the window's right edge; the cursor stays put.
  Scroll(pc::kVideoScrollUp, 0, cursor,
         Position(Low(console_state.WindowBottomRight), High(cursor)));
}

// Moves the rows from the cursor's row to the window's bottom by one; on the bottom row the
// row is cleared.
void ShiftRows(uint8_t function) {
  if (!HasMachine()) return;
  uint8_t row = High(CursorPosition());
  uint8_t lines = row == High(console_state.WindowBottomRight) ? 0 : 1;
  // Starts at the window's left edge, not at the cursor's column, so whole window rows move.
  Scroll(function, lines, Position(Low(console_state.WindowTopLeft), row),
         console_state.WindowBottomRight);
}

// Scrolling down empties the cursor's row and loses the window's bottom row.
void DefaultInsertRow() {
  ShiftRows(pc::kVideoScrollDown);
}
// Scrolling up loses the cursor's row and empties the bottom one.
void DefaultDeleteRow() {
  ShiftRows(pc::kVideoScrollUp);
}

void DefaultSetForeground(uint8_t color) {
  // Colours above 15 turn into blinking ones: 30 (0x1E) becomes 0x8E. The 0x70 mask below drops
  // the old blink bit, so a colour up to 15 also stops blinking.
  if (color > 0x0F) color = static_cast<uint8_t>((color & 0x0F) | 0x80);
  console_state.TextAttribute = static_cast<uint8_t>((console_state.TextAttribute & 0x70) | color);
}

void DefaultSetBackground(uint8_t color) {
  // Keeps blink and foreground and uses three bits of the colour: 9 becomes 1, turning 0x87 into
  // 0x97.
  console_state.TextAttribute =
      static_cast<uint8_t>((console_state.TextAttribute & 0x8F) | ((color & 0x07) << 4));
}

void DefaultDimText() {
  console_state.TextAttribute = static_cast<uint8_t>(console_state.TextAttribute & ~kBrightBit);
}

void DefaultNormalText() {
  console_state.TextAttribute = normal_attribute;
}

void DefaultWaitMs(uint16_t ms) {
  std::this_thread::sleep_for(std::chrono::milliseconds(ms));
}

void DefaultToneOn(uint16_t hz) {
  if (!HasMachine() || hz < kLowestToneHz) return;
  pc::Machine& machine = pc::CurrentMachine();
  // For 440 Hz this is 2711, or 0x0A97, sent as 0x97 and then 0x0A. The timer expects the low byte
  // first, and the gate opens last so that the tone starts with its divisor loaded.
  uint16_t divisor = static_cast<uint16_t>(kTimerClockHz / hz);
  machine.Out(pc::kTimerControlPort, kChannel2SquareWave);
  machine.Out(pc::kTimer2DataPort, Low(divisor));
  machine.Out(pc::kTimer2DataPort, High(divisor));
  machine.Out(pc::kSpeakerPort,
              static_cast<uint8_t>(machine.In(pc::kSpeakerPort) | kSpeakerGateBits));
}

void DefaultToneOff() {
  if (!HasMachine()) return;
  pc::Machine& machine = pc::CurrentMachine();
  // Clears just the two speaker bits, as the port's other bits serve other hardware.
  machine.Out(pc::kSpeakerPort,
              static_cast<uint8_t>(machine.In(pc::kSpeakerPort) & ~kSpeakerGateBits));
}

void StandardBrightText() {
  console_state.TextAttribute = static_cast<uint8_t>(console_state.TextAttribute | kBrightBit);
}

// The library's own text driver: output through DOS handle 1, input from handle 0.

uint16_t DefaultWrite(TextRec& f) {
  uint16_t count = f.buf_pos;
  // Emptied before the write, so bytes that DOS refuses are dropped and not sent again.
  f.buf_pos = 0;
  if (count == 0) return 0;
  uint16_t done = 0;
  uint16_t status = dos::Current().Write(dos::kStdOut, f.buf_ptr, count, &done);
  if (status == 0 && done < count) status = kDiskWriteError;
  return status;
}

uint16_t DefaultRead(TextRec& f) {
  uint16_t done = 0;
  uint16_t status = dos::Current().Read(dos::kStdIn, f.buf_ptr, f.buf_size, &done);
  f.buf_pos = 0;
  // End of input is status 0 with no bytes; a failed read also leaves the buffer empty, so old
  // contents are not read again.
  f.buf_end = status == 0 ? done : 0;
  return status;
}

// Used as the close function too, which leaves handles 0 and 1 open.
uint16_t DefaultIgnore(TextRec&) {
  return 0;
}

uint16_t DefaultOpen(TextRec& f) {
  if (f.mode == kModeInput) {
    f.inout_func = DefaultRead;
    f.flush_func = DefaultIgnore;
  } else {
    f.mode = kModeOutput;
    f.inout_func = DefaultWrite;
    // Flushing writes the buffer out, so text need not wait until the buffer is full.
    f.flush_func = DefaultWrite;
  }
  f.close_func = DefaultIgnore;
  return 0;
}

// Leaves the file closed; DefaultOpen chooses the direction once Reset or Rewrite opens it.
void DefaultAttachConsole(TextRec& f) {
  f.open_func = DefaultOpen;
  f.mode = kModeClosed;
  f.name[0] = '\0';
  f.buf_ptr = f.buffer;
  f.buf_size = kTextBufferSize;
}

}  // namespace

ConsoleState& Console() {
  return console_state;
}
ConsoleOps& ConsoleTable() {
  return console_table;
}

// Calling this again restores the defaults, discarding replaced table entries, the window and any
// owed scan code. The window starts as 80 by 25 whatever the screen's size, until SetScreenMode or
// SetWindow changes it.
void InitConsoleLibrary() {
  console_state = ConsoleState{};
  normal_attribute = console_state.TextAttribute;
  pending_scan_code = 0;
  console_table = ConsoleOps{
      .AttachConsole = DefaultAttachConsole,
      .GetKey = DefaultGetKey,
      .SetScreenMode = DefaultSetScreenMode,
      .KeyWaiting = DefaultKeyWaiting,
      .SetWindow = DefaultSetWindow,
      .MoveCursor = DefaultMoveCursor,
      .CursorColumn = DefaultCursorColumn,
      .CursorRow = DefaultCursorRow,
      .ClearWindow = DefaultClearWindow,
      .ClearLineEnd = DefaultClearLineEnd,
      .InsertRow = DefaultInsertRow,
      .DeleteRow = DefaultDeleteRow,
      .SetForeground = DefaultSetForeground,
      .SetBackground = DefaultSetBackground,
      .DimText = DefaultDimText,
      .NormalText = DefaultNormalText,
      .WaitMs = DefaultWaitMs,
      .ToneOn = DefaultToneOn,
      .ToneOff = DefaultToneOff,
      .BrightText = StandardBrightText,
  };
  // Attaching comes first because it installs the open function that opening the file relies on.
  console_table.AttachConsole(Input());
  Reset(Input());
  console_table.AttachConsole(Output());
  Rewrite(Output());
}

}  // namespace rtl
