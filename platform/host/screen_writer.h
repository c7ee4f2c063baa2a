#ifndef LISTUPD_PLATFORM_HOST_SCREEN_WRITER_H_
#define LISTUPD_PLATFORM_HOST_SCREEN_WRITER_H_

// For tests: a program's text screen, written the way the BIOS writes it, that presents its
// frames at the points where the PC does (before a scroll, when the cursor is set) and, when
// given a scroll function, tells of every move of the whole screen as the PC does
// (pc::Display::ScrollUp), right after the frame before it.

#include <algorithm>
#include <functional>
#include <string_view>
#include <utility>

#include "platform/host/screen_image.h"
#include "platform/pc/devices.h"

namespace host_test {

class ScreenWriter {
 public:
  using PresentFunction = std::function<void(const pc::TextScreen&, pc::FrameReason)>;
  using ScrollFunction = std::function<void(int lines)>;

  ScreenWriter(int columns, int rows, PresentFunction present, ScrollFunction scrolled = nullptr)
      : image_(host::ScreenImage::Blank(columns, rows)),
        present_(std::move(present)),
        scrolled_(std::move(scrolled)) {}

  const host::ScreenImage& image() const { return image_; }
  // From now on frames say how many rows from the top are the last frame's (as the display was
  // told of them), as the PC's frames do.
  void GiveCellHints() { cell_hints_ = true; }
  // From now on a move of the whole screen is told as one event, the screen before it and the
  // move (pc::Display::ScrollScreenUp), instead of a frame and the move.
  using ScrollScreenFunction = std::function<void(const pc::TextScreen& before, int lines)>;
  void TellScrollsAsOneEvent(ScrollScreenFunction scroll_screen) {
    scroll_screen_ = std::move(scroll_screen);
  }

  // Writes Text at (row, column) in Attribute; the cursor stays.
  void Put(int row, int column, std::string_view text, uint8_t attribute = 0x07) {
    first_written_ = std::min(first_written_, row);
    uint8_t* cell = image_.Row(row) + column * 2;
    for (char c : text) {
      *cell++ = static_cast<uint8_t>(c);
      *cell++ = attribute;
    }
  }

  // Writes Text at the cursor as the teletype does: carriage return, line feed (scrolling the
  // screen on the bottom row, announced by a frame) and characters, wrapping at the right
  // edge. Presents a frame at the end, as setting the cursor does.
  void Type(std::string_view text, uint8_t attribute = 0x07) {
    for (char c : text) {
      if (c == '\r') {
        image_.cursor_column = 0;
      } else if (c == '\n') {
        LineFeed();
      } else {
        Put(image_.cursor_row, image_.cursor_column, std::string_view(&c, 1), attribute);
        if (++image_.cursor_column == image_.columns) {
          image_.cursor_column = 0;
          LineFeed();
        }
      }
    }
    Present(pc::FrameReason::kCursorSet);
  }

  // Moves rows Top to Bottom up by Count, blank rows coming in, as a BIOS scroll does.
  void ScrollWindow(int top, int bottom, int count) {
    const bool whole_screen =
        top == 0 && bottom == image_.rows - 1 && count > 0 && count < image_.rows;
    if (whole_screen && scroll_screen_) {
      ScrollScreen(count);
    } else {
      Present(pc::FrameReason::kBeforeScroll);
      if (whole_screen && scrolled_) {
        Scrolled(count);
      } else {
        first_written_ = std::min(first_written_, top);
      }
    }
    for (int r = top; r <= bottom; ++r) {
      for (int c = 0; c < image_.columns * 2; c += 2) {
        const bool kept = r + count <= bottom;
        image_.Row(r)[c] = kept ? image_.Row(r + count)[c] : host::kBlankCharacter;
        image_.Row(r)[c + 1] = kept ? image_.Row(r + count)[c + 1] : host::kDefaultAttribute;
      }
    }
  }

  void SetCursor(int row, int column) {
    image_.cursor_row = row;
    image_.cursor_column = column;
    Present(pc::FrameReason::kCursorSet);
  }

  void Present(pc::FrameReason reason) {
    pc::TextScreen view = image_.View();
    view.rows_as_last_frame = cell_hints_ ? first_written_ : 0;
    first_written_ = image_.rows;
    present_(view, reason);
  }

 private:
  void LineFeed() {
    if (image_.cursor_row + 1 < image_.rows) {
      ++image_.cursor_row;
    } else if (image_.rows > 1 && scroll_screen_) {
      ScrollScreen(1);
      image_.ScrollUp(1);
    } else {
      Present(pc::FrameReason::kBeforeScroll);
      if (image_.rows > 1 && scrolled_) {
        Scrolled(1);
      } else {
        first_written_ = 0;
      }
      image_.ScrollUp(1);
    }
  }

  void Scrolled(int lines) {
    if (scrolled_) scrolled_(lines);
  }

  void ScrollScreen(int lines) {
    pc::TextScreen view = image_.View();
    view.rows_as_last_frame = cell_hints_ ? first_written_ : 0;
    first_written_ = image_.rows;
    scroll_screen_(view, lines);
  }

  host::ScreenImage image_;
  PresentFunction present_;
  ScrollFunction scrolled_;
  ScrollScreenFunction scroll_screen_;
  bool cell_hints_ = false;
  int first_written_ = 0;  // the first row written since the last frame (0 before the first)
};

}  // namespace host_test

#endif  // LISTUPD_PLATFORM_HOST_SCREEN_WRITER_H_
