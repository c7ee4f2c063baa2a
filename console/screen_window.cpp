// Cursor, window, and the clearing operations built on the scrolls.
#include "console/screen.h"
#include "console/video_access.h"

namespace console {

using namespace video;

namespace {
uint16_t CursorWord() {
  return static_cast<uint16_t>(pc::kBdaCursorPositions + 2 * Video().ActivePage);
}
}  // namespace

uint16_t CursorPosition() {
  if (DirectCursor()) return DataWord(pc::CurrentMachine(), CursorWord());
  return GetCursor().position;
}

CursorInfo GetCursor() {
  pc::Machine& machine = pc::CurrentMachine();
  if (DirectCursor()) {
    return {DataWord(machine, CursorWord()), DataWord(machine, pc::kBdaCursorShape)};
  }
  pc::Registers regs;
  regs.set_ah(pc::kVideoReadCursor);
  regs.set_bh(Video().ActivePage);
  regs = CallBios(regs);
  return {regs.dx, regs.cx};
}

void SetCursor(uint16_t position) {
  pc::Machine& machine = pc::CurrentMachine();
  if (!DirectCursor()) {
    pc::Registers regs;
    regs.set_ah(pc::kVideoSetCursor);
    regs.set_bh(Video().ActivePage);
    regs.dx = position;
    CallBios(regs);
    return;
  }
  machine.WriteWord(pc::kBiosDataSegment, CursorWord(), position);
  const uint16_t page_start = DataWord(machine, pc::kBdaPageStart);
  const uint16_t cell = static_cast<uint16_t>(
      static_cast<uint16_t>(CellOffset(ColumnOf(position), RowOf(position)) + page_start) / 2);
  const uint16_t index_port = DataWord(machine, pc::kBdaCrtcPort);
  // Each register as one 16-bit output, its index to the index port and its value to the data
  // port after it. A real adapter wants a short I/O delay after each output; the virtual one
  // does not.
  machine.OutWord(index_port, static_cast<uint16_t>(pc::kCrtcCursorHigh | (cell & 0xFF00)));
  machine.OutWord(index_port, static_cast<uint16_t>(pc::kCrtcCursorLow | (cell << 8)));
}

void SetFullWindow() {
  rtl::ConsoleState& console = rtl::Console();
  console.WindowTopLeft = 0;
  console.WindowBottomRight = MakePosition(static_cast<uint8_t>(Video().ScreenColumns - 1),
                                           static_cast<uint8_t>(Video().LastRow));
}

void SetWindow(uint8_t x1, uint8_t y1, uint8_t x2, uint8_t y2) {
  const uint8_t left = static_cast<uint8_t>(x1 - 1);
  const uint8_t top = static_cast<uint8_t>(y1 - 1);
  const uint8_t right = static_cast<uint8_t>(x2 - 1);
  const uint8_t bottom = static_cast<uint8_t>(y2 - 1);
  if (top > bottom || left > right || right >= Video().ScreenColumns ||
      bottom >= Video().ScreenRows) {
    return;
  }
  rtl::ConsoleState& console = rtl::Console();
  console.WindowTopLeft = MakePosition(left, top);
  console.WindowBottomRight = MakePosition(right, bottom);
  SetCursor(console.WindowTopLeft);
}

void MoveCursor(uint8_t x, uint8_t y) {
  // Each coordinate is an 8-bit sum: one that carries lies outside the window as well.
  const unsigned row = static_cast<uint8_t>(y - 1) + WindowTop();
  if (row > 0xFF || row > WindowBottom()) return;
  const unsigned column = static_cast<uint8_t>(x - 1) + WindowLeft();
  if (column > 0xFF || column > WindowRight()) return;
  SetCursor(MakePosition(static_cast<uint8_t>(column), static_cast<uint8_t>(row)));
}

uint8_t CursorColumn() {
  return static_cast<uint8_t>(ColumnOf(GetCursor().position) - WindowLeft() + 1);
}

uint8_t CursorRow() {
  return static_cast<uint8_t>(RowOf(GetCursor().position) - WindowTop() + 1);
}

void ClearWindow() {
  rtl::ConsoleState& console = rtl::Console();
  ScrollUp(0, console.TextAttribute, console.WindowTopLeft, console.WindowBottomRight);
  SetCursor(console.WindowTopLeft);
}

void ClearLineEnd() {
  const uint16_t cursor = GetCursor().position;
  ScrollUp(0, rtl::Console().TextAttribute, cursor, MakePosition(WindowRight(), RowOf(cursor)));
}

namespace {
// The rectangle from the window's left column on the cursor's row to the window's bottom-right
// cell, and how far InsertRow and DeleteRow move it: one row, or none (clearing the row) on the
// window's bottom row.
struct RowsBelow {
  uint16_t top_left;
  uint8_t lines;
};
RowsBelow RowsFromCursor() {
  const uint8_t row = RowOf(GetCursor().position);
  return {MakePosition(WindowLeft(), row), static_cast<uint8_t>(row == WindowBottom() ? 0 : 1)};
}
}  // namespace

void DeleteRow() {
  const RowsBelow rows = RowsFromCursor();
  ScrollUp(rows.lines, rtl::Console().TextAttribute, rows.top_left,
           rtl::Console().WindowBottomRight);
}

void InsertRow() {
  const RowsBelow rows = RowsFromCursor();
  ScrollDown(rows.lines, rtl::Console().TextAttribute, rows.top_left,
             rtl::Console().WindowBottomRight);
}

uint16_t NewLine(uint16_t position) {
  const uint8_t row = RowOf(position);
  if (row + 1 > WindowBottom()) {
    rtl::ConsoleState& console = rtl::Console();
    ScrollUp(1, console.TextAttribute, console.WindowTopLeft, console.WindowBottomRight);
    return position;
  }
  return MakePosition(ColumnOf(position), static_cast<uint8_t>(row + 1));
}

}  // namespace console
