#ifndef LISTUPD_CONSOLE_SCREEN_H_
#define LISTUPD_CONSOLE_SCREEN_H_

#include <cstdint>

// The console driver's screen primitives: cursor, text window, clearing and scrolling, the text
// attribute, writing characters and the screen mode. They work on rtl::Console() (window,
// TextAttribute, DirectWrites, SnowGuard, ScreenMode) and on the VideoState and settings of
// console_state.h. With DirectWrites on, the cursor lives in the BIOS data area and the CRT
// controller and cells are stored straight into video memory at VideoSegment; with it off, every
// cursor and cell operation is a video BIOS call. Scrolling and clearing go through the video
// BIOS while BiosScroll is on and FillChar is a blank. No operation reports an error: invalid
// window corners and cursor targets outside the window are ignored.
namespace console {

// A screen position: zero-based column in the low byte, zero-based row in the high byte.
constexpr uint16_t MakePosition(uint8_t column, uint8_t row) {
  return static_cast<uint16_t>((row << 8) | column);
}
constexpr uint8_t ColumnOf(uint16_t position) {
  return static_cast<uint8_t>(position);
}
constexpr uint8_t RowOf(uint16_t position) {
  return static_cast<uint8_t>(position >> 8);
}

// The attribute taken from the screen at start-up and by SetScreenMode when it switches to a
// graphics mode (blink cleared); NormalText returns to it.
uint8_t& NormalAttribute();

// Cursor.
struct CursorInfo {
  uint16_t position = 0;  // column low byte, row high byte
  uint16_t shape = 0;     // start scan line high byte, end line low byte
};
// From the data area (0040:0050 + 2 x ActivePage, 0040:0060) with DirectWrites on and no shadow
// buffer, otherwise from INT 10h AH = 03h.
CursorInfo GetCursor();
// GetCursor's position alone.
uint16_t CursorPosition();
// With DirectWrites on and no shadow buffer: stores Position in the data area and programs the
// CRT controller's cursor registers 0Eh/0Fh at the port named by 0040:0063; otherwise INT 10h
// AH = 02h.
void SetCursor(uint16_t position);

// Window. SetWindow takes one-based screen columns and rows and ignores corners that are out of
// order or off the screen (a 0 argument counts as 255); an accepted window homes the cursor.
// MoveCursor takes a one-based position within the window and ignores one outside it.
// CursorColumn and CursorRow report the one-based position within the window (8-bit).
void SetFullWindow();
void SetWindow(uint8_t x1, uint8_t y1, uint8_t x2, uint8_t y2);
void MoveCursor(uint8_t x, uint8_t y);
uint8_t CursorColumn();
uint8_t CursorRow();

// Clearing and scrolling, in TextAttribute. ClearWindow homes the cursor; ClearLineEnd,
// InsertRow and DeleteRow leave it where it is (on the window's bottom row the last two clear
// that row).
void ClearWindow();
void ClearLineEnd();
void InsertRow();
void DeleteRow();
// The position one row below Position; on the window's bottom row the row stays and the window
// scrolls up one line instead.
uint16_t NewLine(uint16_t position);
// Scrolls the rectangle from Top_left to Bottom_right up (or down) by Lines, 0 or more than its
// height clearing it, the emptied rows in Attr. Through INT 10h AH = 06h/07h while BiosScroll is
// on and FillChar a blank; otherwise in video memory, the emptied cells holding FillChar (which
// becomes a blank again), each cell after a retrace wait when SnowGuard is on and VideoSegment
// lies at B800h. A rectangle whose corners are out of order changes nothing.
void ScrollUp(uint8_t lines, uint8_t attr, uint16_t top_left, uint16_t bottom_right);
void ScrollDown(uint8_t lines, uint8_t attr, uint16_t top_left, uint16_t bottom_right);

// Waits for the colour adapter's next retrace (port 3DAh), so that a cell stored now does not
// show snow: at once during a vertical retrace, otherwise at the start of the next horizontal
// one.
void WaitForRetrace();

// Writing characters.
// Stores Character with TextAttribute at the cursor without moving it: into video memory with
// DirectWrites 1 in a text mode (after a retrace wait under SnowGuard), else INT 10h AH = 09h.
void PutCell(uint8_t character);
// Writes Character at the cursor and moves the cursor, within the window: carriage return goes
// to the window's left column, line feed one row down (NewLine), backspace one column left but
// not beyond the window's left column, bell sounds through the BIOS teletype and leaves the
// cursor; every other character is stored with PutCell and the cursor advances, continuing at
// the window's left column on the next row past the right column.
void PutChar(uint8_t character);
// Stores Length characters with TextAttribute into consecutive cells of VideoSegment from
// Position (each after a retrace wait under SnowGuard). REQUIRES: the run stays within one row.
void PutRun(const char* run, uint16_t length, uint16_t position);
// Writes Length characters as PutChar would, storing the runs between control characters and
// window edges with PutRun and setting the cursor once at the end. REQUIRES: DirectWrites 1 and a
// text mode.
void PutBuffer(const char* buffer, uint16_t length);

// Attribute. SetForeground: colours above 0Fh mean (Color AND 0Fh) with blink; the background
// stays. SetBackground: colour AND 07h; foreground and blink stay. DimText clears intensity and
// blink. NormalText returns to NormalAttribute.
void SetForeground(uint8_t color);
void SetBackground(uint8_t color);
void DimText();
void NormalText();

// Screen mode. SetScreenMode sets BIOS mode (low byte of Mode), loads the 8x8 font when bit 8 is
// set, learns the new video state and makes the window the whole screen; in a graphics mode the
// attribute under the cursor (blink cleared) becomes TextAttribute and NormalAttribute.
// LoadFont8x8 switches an EGA, VGA or PGA to the 8x8 font (43 or 50 rows) and relearns the rows.
void SetScreenMode(uint16_t mode);
void LoadFont8x8();

}  // namespace console

#endif  // LISTUPD_CONSOLE_SCREEN_H_
