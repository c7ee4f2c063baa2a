// Scrolling: through the video BIOS, or in video memory with the snow guard's retrace waits.
#include <cstring>

#include "console/screen.h"
#include "console/video_access.h"

namespace console {

using namespace video;

namespace {

constexpr uint8_t kRetrace = 0x01;          // port 3DAh: video memory free of snow
constexpr uint8_t kVerticalRetrace = 0x08;  // port 3DAh: vertical retrace
constexpr uint8_t kColourSegmentHigh = 0xB8;

uint8_t Status() {
  return pc::CurrentMachine().In(pc::kColourStatusPort);
}

// The wait before moving one cell under the snow guard: the end of the current retrace (if one
// is under way), then the start of the next.
void WaitForNextRetrace() {
  while ((Status() & kRetrace) != 0) {
  }
  while ((Status() & kRetrace) == 0) {
  }
}

struct Rectangle {
  uint8_t left, top, right, bottom;
};

// Whether the rectangle is the whole screen a display shows, so that moving it up is a scroll of
// the whole screen.
bool IsWholeScreen(const Rectangle& r, int columns, int height) {
  if (r.left != 0 || r.top != 0 || r.right != columns - 1) return false;
  const pc::TextScreen screen = pc::CurrentMachine().Screen();
  return screen.cells == VideoCells() && screen.columns == columns && screen.rows == height;
}

// Moves the rectangle's rows by Lines towards its top (Up) or bottom in video memory and fills
// the rows that emptied. Rows are walked from the edge the rows move towards, so no row is
// overwritten before it has moved.
void DirectScroll(bool up, uint8_t lines, uint8_t attr, const Rectangle& r) {
  ConsoleSettings& settings = Settings();
  const uint8_t fill = settings.FillChar;
  settings.FillChar = kBlank;
  // Corners out of order would make the width or height wrap and run over the whole segment.
  if (r.top > r.bottom || r.left > r.right) return;

  // The geometry and the snow guard are read once for the whole scroll.
  const int columns = Video().ScreenColumns;
  const int height = r.bottom - r.top + 1;
  const int n = (lines == 0 || lines > height) ? height : lines;
  const int width = r.right - r.left + 1;
  const int rows_to_move = height - n;
  const int64_t stride = static_cast<int64_t>(columns) * 2;
  const int64_t step = up ? stride : -stride;
  const bool guarded =
      rtl::Console().SnowGuard != 0 && (Video().VideoSegment >> 8) == kColourSegmentHigh;
  const bool announced = up && n < height && IsWholeScreen(r, columns, height);
  if (announced) pc::CurrentMachine().AnnounceScrollUp(n);

  uint8_t* cells = VideoCells();
  int64_t destination = CellOffset(r.left, up ? r.top : r.bottom);
  int64_t source = destination + n * step;
  if (!guarded && width == columns && rows_to_move > 0) {
    // Rows of the whole width lie one after another: one block move for all of them.
    const int64_t first = up ? destination : source - (rows_to_move - 1) * stride;
    const int64_t to = up ? destination : first + n * stride;
    const int64_t from = up ? source : first;
    std::memmove(cells + to, cells + from, static_cast<size_t>(rows_to_move * stride));
    destination += rows_to_move * step;
    source += rows_to_move * step;
  } else {
    for (int row = 0; row < rows_to_move; ++row) {
      if (guarded) {
        for (int i = 0; i < width * 2; i += 2) {
          WaitForNextRetrace();
          std::memcpy(cells + destination + i, cells + source + i, 2);
        }
      } else {
        std::memmove(cells + destination, cells + source, static_cast<size_t>(width) * 2);
      }
      destination += step;
      source += step;
    }
  }
  for (int row = 0; row < n; ++row) {
    uint8_t* cell = cells + destination;
    for (int i = 0; i < width * 2; i += 2) {
      if (guarded) WaitForRetrace();
      cell[i] = fill;
      cell[i + 1] = attr;
    }
    destination += step;
  }
  // A guarded move read the status port between its stores, where a Ctrl-Break may have run.
  if (announced && !guarded) pc::CurrentMachine().AnnouncedScrollDone(fill, attr);
}

void Scroll(bool up, uint8_t lines, uint8_t attr, uint16_t top_left, uint16_t bottom_right) {
  const ConsoleSettings& settings = Settings();
  if (settings.BiosScroll != 0 && settings.FillChar == kBlank) {
    // INT 10h AH = 06h/07h, the corners as CX and DX.
    pc::CurrentMachine().VideoScroll(up, lines, attr, top_left, bottom_right);
    return;
  }
  DirectScroll(
      up, lines, attr,
      Rectangle{ColumnOf(top_left), RowOf(top_left), ColumnOf(bottom_right), RowOf(bottom_right)});
}

}  // namespace

void WaitForRetrace() {
  // The machine has no other interrupt source that could push the store out of the retrace, so
  // the disabled-interrupts window of a real adapter has no counterpart here.
  uint8_t status = Status();
  if ((status & kVerticalRetrace) != 0) return;
  while ((status & kRetrace) != 0) {
    status = Status();
    if ((status & kVerticalRetrace) != 0) return;
  }
  while ((status & kRetrace) == 0) status = Status();
}

void ScrollUp(uint8_t lines, uint8_t attr, uint16_t top_left, uint16_t bottom_right) {
  Scroll(true, lines, attr, top_left, bottom_right);
}

void ScrollDown(uint8_t lines, uint8_t attr, uint16_t top_left, uint16_t bottom_right) {
  Scroll(false, lines, attr, top_left, bottom_right);
}

}  // namespace console
