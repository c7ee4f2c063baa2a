#ifndef LISTUPD_PLATFORM_HOST_TRANSCRIPT_H_
#define LISTUPD_PLATFORM_HOST_TRANSCRIPT_H_

#include <cstdint>
#include <string>
#include <vector>

#include "platform/host/screen_image.h"
#include "platform/pc/devices.h"

namespace host {

// The screen as a plain transcript, for when there is no terminal to draw on: every row that
// scrolls off the top, and at the end every row from the top down to the last one that holds a
// non-blank character. A row becomes one line of its characters' glyphs in UTF-8, up to its
// last non-blank character, ended by a line feed. Colours and the cursor are not shown.
class Transcript {
 public:
  // The screen starts as Initial (blank when not given).
  explicit Transcript(ScreenImage initial);

  // Takes the next frame and returns the lines of the rows that scrolled off since the last.
  std::string Present(const pc::TextScreen& screen, bool scroll_expected);
  // The whole screen moved up by Lines rows (see pc::Display::ScrollUp): returns the lines of the
  // rows that left the top of the last frame, and moves the rest up, blank rows coming in.
  std::string ScrollUp(int lines);
  // Returns the lines of the rows still on the screen.
  std::string Finish() const;

  // Present and ScrollUp, appending the lines to Out.
  void AppendPresent(const pc::TextScreen& screen, bool scroll_expected, std::string& out);
  void AppendScrollUp(int lines, std::string& out);
  // The whole screen is about to move up by Lines rows and Before is the screen just before
  // the move (see pc::Display::ScrollScreenUp): appends the lines of the rows that leave, taken
  // from Before's cells, and keeps the screen as it is after the move. The lines are those of
  // AppendPresent(Before, false) and then AppendScrollUp(Lines); where Before holds more than a
  // written bottom row that the last frame did not, it is those two steps.
  void AppendScrollFrom(const pc::TextScreen& before, int lines, std::string& out);

 private:
  const uint8_t* Row(int row) const;
  uint8_t* Row(int row);
  pc::TextScreen View() const;
  // Makes the last frame Screen's size, every row of it blank.
  void Resize(int columns, int rows);
  // Moves the rows up by Lines (0 < Lines <= rows_), blank rows coming in.
  void MoveUp(int lines);

  // The last frame's rows stand in window_ from row first_ on. The window has room for twice
  // as many, so that a scroll moves first_ on instead of the rows, and the rows go back to the
  // start of the window only when it runs out.
  int columns_ = 0;
  int rows_ = 0;
  std::vector<uint8_t> window_;
  int first_ = 0;
  int cursor_column_ = 0;
  int cursor_row_ = 0;
};

// Row as a transcript line (its glyphs up to the last non-blank character, and a line feed).
void AppendTranscriptLine(const uint8_t* row, int columns, std::string& out);

}  // namespace host

#endif  // LISTUPD_PLATFORM_HOST_TRANSCRIPT_H_
