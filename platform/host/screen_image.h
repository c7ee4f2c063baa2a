#ifndef LISTUPD_PLATFORM_HOST_SCREEN_IMAGE_H_
#define LISTUPD_PLATFORM_HOST_SCREEN_IMAGE_H_

#include <cstddef>
#include <cstdint>
#include <vector>

#include "platform/pc/devices.h"

namespace host {

// A blank in the PC's default colours (light grey on black): what a cleared row holds, and
// what a terminal shows where nothing has been drawn.
inline constexpr uint8_t kBlankCharacter = 0x20;
inline constexpr uint8_t kDefaultAttribute = 0x07;

// A copy of a text screen that the host side keeps between frames: rows x columns cells of
// (character, attribute) and the cursor.
struct ScreenImage {
  int columns = 0;
  int rows = 0;
  // 2 bytes per cell, row by row, row 0 at row First_row of the storage. A scroll moves
  // First_row on (the storage has room for twice the rows once the image has scrolled) rather
  // than the rows, which go back to the start only when that room runs out.
  std::vector<uint8_t> cells;
  int first_row = 0;
  int cursor_column = 0;
  int cursor_row = 0;

  // A screen of Columns x Rows blanks in the default colours, the cursor at the top left.
  static ScreenImage Blank(int columns, int rows);
  // A copy of Screen (a screen without cells reads as blank).
  static ScreenImage Of(const pc::TextScreen& screen);
  // Makes this a copy of Screen, reusing the storage it has.
  void AssignFrom(const pc::TextScreen& screen);

  const uint8_t* Row(int row) const {
    return cells.data() + static_cast<size_t>(RowBytes()) * (first_row + row);
  }
  uint8_t* Row(int row) {
    return cells.data() + static_cast<size_t>(RowBytes()) * (first_row + row);
  }
  int RowBytes() const { return columns * 2; }
  pc::TextScreen View() const;

  // Moves every row up by Count rows; the rows that come in at the bottom are blank.
  void ScrollUp(int count);
};

bool RowsEqual(const uint8_t* a, const uint8_t* b, int columns);
// Whether the row holds nothing but blanks in the default colours.
bool RowIsBlank(const uint8_t* row, int columns);
// Whether Character shows as empty space (00h, 20h and FFh).
inline bool IsBlankCharacter(uint8_t character) {
  return character == 0x00 || character == 0x20 || character == 0xFF;
}

// How many rows the whole screen moved up between Last and Next; 0 when it did not.
//
// A move by k is recognised only when every row that stayed on the screen is exactly where it
// would be (Next row r equals Last row r + k), and it explains Next better than no move at all:
// fewer rows differ, counting the k rows that came in at the bottom against a blank row. When
// several moves explain Next equally well the smallest is taken. scroll_expected says that the
// PC announced a scroll of its own before Next. Without it, a move counts only when some row
// that moved holds something (text erased from the top is not text scrolled away). With it, a
// move that explains Next only as well as no move is taken too when Last's cursor stood on the
// bottom row (a line feed there scrolls by one, even a screen of equal rows). Screens of
// different sizes never count as a move.
int DetectScroll(const ScreenImage& last, const pc::TextScreen& next, bool scroll_expected);
// The same for a Last seen through a view; when it finds no move, *rows_unchanged (when given)
// is how many rows from the top it found equal in Last and Next on the way (0 when it did not
// look), which the caller need not compare again.
int DetectScroll(const pc::TextScreen& last, const pc::TextScreen& next, bool scroll_expected,
                 int* rows_unchanged);

// Fills Count cells with blanks in the default colours.
void FillBlank(uint8_t* cells, std::size_t count);

}  // namespace host

#endif  // LISTUPD_PLATFORM_HOST_SCREEN_IMAGE_H_
