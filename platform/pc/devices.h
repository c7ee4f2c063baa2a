#ifndef LISTUPD_PLATFORM_PC_DEVICES_H_
#define LISTUPD_PLATFORM_PC_DEVICES_H_

#include <cstdint>

namespace pc {

// What the virtual PC needs of a real display and keyboard. The host side provides them;
// start-up wires them in. Without them the PC runs headless: the screen exists only in its
// video memory and no key ever arrives.

// A view of the active text page at one moment.
struct TextScreen {
  int columns = 80;
  int rows = 25;
  const uint8_t* cells = nullptr;  // rows x columns cells of (character, attribute)
  int cursor_column = 0;
  int cursor_row = 0;
  // Set by the machine: how many rows from the top hold the cells of the frame before, as the
  // display had them after the scrolls it was told of (nothing was written to them in between).
  // Rows: the whole screen is the last frame's.
  int rows_as_last_frame = 0;
};

// Why a frame is asked for.
enum class FrameReason {
  kCursorSet,     // the hardware cursor was moved (CRT controller or BIOS)
  kBeforeScroll,  // a BIOS scroll is about to move rows
  kKeyWait,       // the program waits for a key
  kEnd,           // the program ends
};

class Display {
 public:
  virtual ~Display() = default;
  // Shows Screen as it stands now.
  virtual void Present(const TextScreen& screen, FrameReason reason) = 0;
  // The whole screen moved up by Lines rows (0 < Lines < its rows), as a whole-screen BIOS
  // scroll or a program's own block move does it: the top Lines rows left the screen, the others
  // moved up, and rows of blanks came in at the bottom. The machine first presents the screen as
  // it stood before the move (FrameReason::kBeforeScroll), so the rows that left are the top
  // rows of that frame. A display that ignores this finds the move by comparing frames.
  virtual void ScrollUp(int lines) { (void)lines; }
  // The whole screen is about to move up by Lines rows (0 < Lines < its rows), as ScrollUp
  // describes, and Before is the screen as it stands just before the move: its cells are the
  // machine's video memory, so the rows about to leave are Before's top rows, and its
  // rows_as_last_frame says which rows the display has already as they are. The machine
  // presents no frame of its own for the move: this one call is the scroll. A display that
  // needs no more than a frame and the move gets exactly that from the default.
  virtual void ScrollScreenUp(const TextScreen& before, int lines) {
    Present(before, FrameReason::kBeforeScroll);
    ScrollUp(lines);
  }
  // Sends on at once whatever the display holds back of what it was shown (output gathered for
  // large writes): the program is about to wait (for a key, a pause, a tone).
  virtual void Flush() {}
};

class KeySource {
 public:
  virtual ~KeySource() = default;
  // Returns true and the BIOS key word (scan code high byte, character low byte) of the next key
  // waiting at the real keyboard, without blocking; false when there is none.
  virtual bool PollKey(uint16_t* key) = 0;
};

}  // namespace pc

#endif  // LISTUPD_PLATFORM_PC_DEVICES_H_
