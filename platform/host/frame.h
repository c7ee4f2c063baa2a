#ifndef LISTUPD_PLATFORM_HOST_FRAME_H_
#define LISTUPD_PLATFORM_HOST_FRAME_H_

#include <cstdint>
#include <string>
#include <vector>

#include "platform/host/screen_image.h"
#include "platform/pc/devices.h"

namespace host {

// What the terminal shows of the virtual screen, and where: the screen's row r is the
// terminal's row top_row + r (rows counted from 0). Rows of the screen below the terminal's
// bottom are not shown yet; showing one scrolls the terminal up with line feeds, which moves
// top_row up. Cells of Shown that were never drawn hold whatever the terminal had there before
// (Shown says blank, or what the screen held at the start), and are never drawn over unless
// the program changes them.
struct FrameState {
  int terminal_columns = 80;
  int terminal_rows = 24;
  int top_row = 0;
  bool color = true;  // false: no colours, every cell in the terminal's default rendition
  ScreenImage shown;
  // The terminal's cursor after the last frame; unknown after a glyph in the last column,
  // where terminals differ on whether the cursor waits to wrap.
  int cursor_row = 0;
  int cursor_column = 0;
  bool cursor_known = true;
  // Per row of Shown: whether the terminal is known to show that row as Shown has it in every
  // column it shows (the row came in blank at the terminal's bottom through line feeds, and
  // every change since was drawn), so that a short stretch of it may be drawn again where
  // that is cheaper than moving the cursor over it. Of another size than Shown's rows: no row
  // is known (cells that may hold what the terminal had before are never drawn over).
  std::vector<uint8_t> rows_known;
  // Whether such gaps are drawn again (false: every unchanged cell is skipped).
  bool redraw_gaps = true;
  // Whether a row whose cells all have one attribute finds its runs and gaps from masks of its
  // cells (which differ, which are plain), sixteen cells at a time, rather than cell by cell
  // as a row of several attributes does; both give the same bytes.
  bool row_masks = true;

  // The state before the first frame: the terminal's cursor at (origin_row, origin_column),
  // the screen's row 0 on origin_row, and Initial the screen as it stood before the program
  // wrote anything (nothing of it is drawn).
  static FrameState Start(int terminal_columns, int terminal_rows, int origin_row,
                          int origin_column, ScreenImage initial, bool color);
};

struct Frame {
  std::string bytes;  // to be written to the terminal as they are
  FrameState state;   // the state once the bytes are written
};

// The bytes that take the terminal from Last to showing Next, and the state after them (Last
// is taken by value so that a caller done with it can move it in).
// A move of the whole screen (see DetectScroll; scroll_expected passes the PC's announcement
// on) becomes line feeds on the terminal's bottom row, so the rows that leave the top go to
// the terminal's scrollback in order. Then every cell that differs from what is shown is drawn,
// in runs, with a rendition change only where the attribute changes, and the cursor is left
// where the screen's cursor stands. Between two runs of a row the terminal is known to show
// (FrameState::rows_known), a gap of up to kMostRedrawnCells blanks or printable ASCII
// characters in the run's attribute is drawn again rather than skipped with a cursor move,
// which costs as many bytes or more. Every frame ends in the default rendition.
Frame ComposeFrame(FrameState last, const pc::TextScreen& next, bool scroll_expected);
inline constexpr int kMostRedrawnCells = 3;
// The same, appending the bytes to Out and bringing State up to date in place: for a caller
// that keeps one state and one buffer for all its frames.
void AppendFrame(FrameState& state, const pc::TextScreen& next, bool scroll_expected,
                 std::string& out);

// The bytes that show a move of the whole screen up by Lines rows (see pc::Display::ScrollUp):
// line feeds on the terminal's bottom row, as ComposeFrame sends for a move it finds, and the
// state after them, whose Shown has moved up with blank rows coming in. The cells that came in
// are drawn by the next frame. A Lines of 0 or less gives no bytes.
Frame ComposeScroll(FrameState last, int lines);
// The same in place, as AppendFrame is to ComposeFrame.
void AppendScroll(FrameState& state, int lines, std::string& out);

// The bytes that put the terminal's cursor on the screen's (Row, Column), as a frame ends.
void AppendCursor(FrameState& state, int row, int column, std::string& out);

// The SGR parameters that show Attribute ("" for the terminal's default rendition). Colours
// are mapped from the PC's order (blue, green, red bits) to ANSI's (red, green, blue); bit 3 is
// a bright foreground, bits 4-6 the background, bit 7 blink. Light grey on black is the
// terminal's default pair, and a black background the terminal's default background.
std::string SgrParameters(uint8_t attribute, bool color);

}  // namespace host

#endif  // LISTUPD_PLATFORM_HOST_FRAME_H_
