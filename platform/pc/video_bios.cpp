/*
 * Carries out the INT 10h video services on the machine's memory, the BIOS data area and the CRT
 * controller. Service dispatches on AH, and SetMode lays down the state the other services rely
 * on: mode, page size, cursor words, controller registers and row counts. Cell addresses come from
 * PageCells, which picks video memory, the shadow buffer or, in graphics modes, a character grid
 * kept here. Teletype builds on Cell, Scroll and SetCursorPosition, and a cursor move on the
 * active page ends in ProgramCursor. Screen turns the same state into a frame.
 */
#include "platform/pc/video_bios.h"

#include <algorithm>
#include <cstring>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include "platform/pc/bios_data.h"
#include "platform/pc/bios_services.h"

namespace pc {

namespace {

constexpr uint8_t kBlank = 0x20;
constexpr uint8_t kNormalAttribute = 0x07;
constexpr uint16_t kColourCursorShape = 0x0607;
constexpr uint16_t kMonoCursorShape = 0x0B0C;
constexpr uint32_t kMode13Bytes = 64000;

struct ModeGeometry {
  bool text = true;
  int columns = 80;
  int rows = 25;
  uint16_t segment = kColourSegment;
  uint16_t page_size = 0;
};

uint16_t TextPageSize(int columns, int rows) {
  // A page holds the screen's cells, rounded up to a multiple of 256 bytes as the BIOS does.
  const uint32_t bytes = static_cast<uint32_t>(columns * rows * 2);
  // For 80 by 25 the 4000 bytes round up to 4096. The cap keeps the largest page one byte under
  // the whole window.
  return static_cast<uint16_t>(std::min<uint32_t>((bytes + 0xFF) & ~0xFFu, kTextWindowBytes - 1));
}

ModeGeometry GeometryOf(uint8_t mode, const Profile& profile) {
  ModeGeometry g;
  switch (mode) {
    case 0:
    case 1:
      g.columns = 40;
      g.rows = profile.rows;
      break;
    case 7:
      g.columns = profile.columns;
      g.rows = profile.rows;
      g.segment = kMonoSegment;
      break;
    case 4:
    case 5:
    case 6:
      // Columns and rows of a graphics mode count characters, not pixels: they size the grid that
      // stands in for text cells.
      g = {false, mode == 6 ? 80 : 40, 25, kColourSegment, 0x4000};
      return g;
    case 0x13:
      g = {false, 40, 25, kGraphicsSegment, static_cast<uint16_t>(kMode13Bytes)};
      return g;
    default:  // 2 and 3
      g.columns = profile.columns;
      g.rows = profile.rows;
      break;
  }
  g.page_size = TextPageSize(g.columns, g.rows);
  return g;
}

bool HasRowsByte(AdapterFamily family) {
  return family == AdapterFamily::kEga || family == AdapterFamily::kMcga ||
         family == AdapterFamily::kVga;
}

bool HasEgaInfo(AdapterFamily family) {
  return family == AdapterFamily::kEga || family == AdapterFamily::kVga;
}

uint16_t CharHeight(AdapterFamily family) {
  return family == AdapterFamily::kEga ? 14 : 16;
}

uint16_t Position(int column, int row) {
  return static_cast<uint16_t>((row << 8) | column);
}

}  // namespace

VideoBios::VideoBios(Machine& machine, const Profile& profile, CrtController& crtc,
                     const uint8_t* data_area)
    : machine_(machine), profile_(profile), crtc_(crtc), data_area_(data_area) {}

uint32_t VideoBios::Pages() const {
  if (!text_mode()) return 1;
  // A page size of 0 in the data area would divide by zero, hence the minimum of 1. With 4096-byte
  // pages the 32 KiB window gives 8 pages, which is also the upper limit.
  const uint32_t size = std::max<uint16_t>(PageSize(), 1);
  return std::clamp<uint32_t>(kTextWindowBytes / size, 1, 8);
}

namespace {
bool IsTextMode(uint8_t mode) {
  return mode <= 3 || mode == 7;
}
}  // namespace

bool VideoBios::text_mode() const {
  return IsTextMode(Mode());
}

uint8_t* VideoBios::PageCells(uint8_t page) {
  // The mode is read once for the whole address.
  const uint8_t mode = Mode();
  // Graphics modes have one grid, so the page number is ignored.
  if (!IsTextMode(mode)) return grid_.data();
  // Once handed out, the shadow buffer replaces video memory for the active page only; other pages
  // are still reached in the window.
  if (shadow_handed_out_ && page == ActivePage()) return machine_.Pointer(kShadowSegment, 0);
  const uint16_t base = mode == 7 ? kMonoSegment : kColourSegment;
  // A segment step is 16 bytes, so page 2 of 4096-byte pages starts 8192 / 16 = 200h paragraphs
  // above the base.
  const uint32_t paragraphs = static_cast<uint32_t>(page) * PageSize() / 16;
  return machine_.Pointer(static_cast<uint16_t>(base + paragraphs), 0);
}

const uint8_t* VideoBios::PageCells(uint8_t page) const {
  return const_cast<VideoBios*>(this)->PageCells(page);
}

// Returns nullptr for a position off the screen. A cursor may be set to any position, so callers
// must be ready for that. Only the upper bounds are checked: column and row must not be negative.
uint8_t* VideoBios::Cell(uint8_t page, int column, int row) {
  const int cols = columns();
  if (column >= cols || row >= rows_) return nullptr;
  return PageCells(page) + (row * cols + column) * 2;
}

// Unpacks the registers for the service chosen by AH and puts results back into them. An unknown
// function leaves the registers as they were, which is how a caller can tell that it isn't
// supported.
void VideoBios::Service(Registers& r) {
  switch (r.ah()) {
    case kVideoSetMode:
      SetMode(r.al());
      break;
    case kVideoSetCursorShape:
      SetCursorShape(r.cx);
      break;
    case kVideoSetCursor:
      SetCursorPosition(r.bh(), r.dx);
      break;
    case kVideoReadCursor:
      r.dx = CursorPosition(r.bh());
      r.cx = CursorShape();
      break;
    case kVideoSelectPage:
      SelectPage(r.al());
      break;
    case kVideoScrollUp:
    case kVideoScrollDown:
      Scroll(r.ah() == kVideoScrollUp, r.al(), r.bh(), r.ch(), r.cl(), r.dh(), r.dl());
      break;
    case kVideoReadCell:
      r.ax = ReadCell(r.bh());
      break;
    case kVideoWriteCells:
      WriteCells(r.bh(), r.al(), r.bl(), r.cx);
      break;
    case kVideoTeletype:
      Teletype(r.al(), r.bl());
      break;
    case kVideoGetMode:
      // Bit 7 reports whether the last mode set asked to keep the screen: mode 3 set as 83h reads
      // back as 83h.
      r.set_al(static_cast<uint8_t>(Mode() | (no_clear_ ? 0x80 : 0)));
      r.set_ah(static_cast<uint8_t>(columns()));
      r.set_bh(ActivePage());
      break;
    case kVideoFont:
      if (r.al() == kVideoFontLoad8x8) LoadFont8x8();
      break;
    case kVideoAlternate:
      EgaInformation(r);
      break;
    case kVideoDisplayCombination:
      DisplayCombination(r);
      break;
    case kVideoShadowBuffer:
      ShadowBuffer(r);
      break;
    default:
      break;
  }
}

bool VideoBios::SetMode(uint8_t mode_byte) {
  const uint8_t mode = mode_byte & 0x7F;
  const bool keep = (mode_byte & 0x80) != 0;
  // The bound comes first because shifting a 32-bit mask by 32 or more is undefined. A refused
  // mode returns before anything has changed.
  if (mode >= 32 || ((profile_.modes >> mode) & 1) == 0) return false;
  const ModeGeometry g = GeometryOf(mode, profile_);
  // rows_ follows later font loads, while text_rows_ keeps the mode's own count as the base for
  // LoadFont8x8.
  rows_ = text_rows_ = g.rows;
  no_clear_ = keep;
  shadow_handed_out_ = false;

  const uint16_t crtc_port = mode == 7 ? kMonoCrtcPort : kColourCrtcPort;
  const uint16_t shape = mode == 7 ? kMonoCursorShape : kColourCursorShape;
  machine_.WriteByte(kBiosDataSegment, kBdaVideoMode, mode);
  machine_.WriteWord(kBiosDataSegment, kBdaColumns, static_cast<uint16_t>(g.columns));
  machine_.WriteWord(kBiosDataSegment, kBdaPageSize, g.page_size);
  machine_.WriteWord(kBiosDataSegment, kBdaPageStart, 0);
  for (uint16_t& own : own_cursor_) own = 0;
  // When the data area's cursor words don't belong to the BIOS they must stay as found, so only
  // own_cursor_ is reset.
  if (profile_.data_area_cursor_agrees) {
    for (uint16_t p = 0; p < 8; ++p) {
      machine_.WriteWord(kBiosDataSegment, static_cast<uint16_t>(kBdaCursorPositions + 2 * p), 0);
    }
  }
  machine_.WriteWord(kBiosDataSegment, kBdaCursorShape, shape);
  machine_.WriteByte(kBiosDataSegment, kBdaActivePage, 0);
  machine_.WriteWord(kBiosDataSegment, kBdaCrtcPort, crtc_port);
  if (HasRowsByte(profile_.family)) {
    machine_.WriteByte(kBiosDataSegment, kBdaRowsMinus1, static_cast<uint8_t>(g.rows - 1));
    machine_.WriteWord(kBiosDataSegment, kBdaCharHeight, CharHeight(profile_.family));
  }
  if (HasEgaInfo(profile_.family)) {
    const uint8_t old = DataByte(kBdaEgaInfo);
    // Only the cursor emulation bit survives from the old byte; the other flags are built afresh
    // from the profile and this call.
    uint8_t info = (old & kEgaInfoCursorEmulation) | kEgaInfoMemory256K;
    if (profile_.ega_monochrome) info |= kEgaInfoMonochrome;
    if (keep) info |= kEgaInfoNoClear;
    machine_.WriteByte(kBiosDataSegment, kBdaEgaInfo, info);
  }

  // The base port is chosen before the registers are programmed, as monochrome and colour modes
  // use different ones.
  crtc_.SelectBase(crtc_port);
  crtc_.SetRegister(kCrtcCursorStart, static_cast<uint8_t>(shape >> 8));
  crtc_.SetRegister(kCrtcCursorEnd, static_cast<uint8_t>(shape));
  for (uint8_t reg : {kCrtcStartHigh, kCrtcStartLow, kCrtcCursorHigh, kCrtcCursorLow}) {
    crtc_.SetRegister(reg, 0);
  }

  // The grid is rebuilt even when the caller asked to keep the screen if its size doesn't fit the
  // new mode, since Cell would otherwise index past its end. Mode 6 needs 80 * 25 * 2 = 4000
  // bytes, modes 4 and 5 need 2000.
  if (!g.text && (!keep || grid_.size() != static_cast<size_t>(g.columns * g.rows * 2))) {
    grid_.assign(static_cast<size_t>(g.columns * g.rows * 2), kBlank);
    for (size_t i = 1; i < grid_.size(); i += 2) grid_[i] = kNormalAttribute;
  }
  if (!keep) {
    uint8_t* memory = machine_.Pointer(g.segment, 0);
    if (g.text) {
      // Text modes are cleared across the whole window, so the pages that aren't shown start blank
      // too.
      for (uint32_t i = 0; i < kTextWindowBytes; i += 2) {
        memory[i] = kBlank;
        memory[i + 1] = kNormalAttribute;
      }
    } else {
      std::memset(memory, 0, g.segment == kGraphicsSegment ? kMode13Bytes : kTextWindowBytes);
    }
  }
  return true;
}

void VideoBios::SetCursorShape(uint16_t shape) {
  machine_.WriteWord(kBiosDataSegment, kBdaCursorShape, shape);
  crtc_.SetRegister(kCrtcCursorStart, static_cast<uint8_t>(shape >> 8));
  crtc_.SetRegister(kCrtcCursorEnd, static_cast<uint8_t>(shape));
}

uint16_t VideoBios::CursorShape() const {
  return DataWord(kBdaCursorShape);
}

uint16_t VideoBios::CursorPosition(uint8_t page) const {
  page &= 7;
  // own_cursor_ is the only true record when the data area's words are left alone; otherwise the
  // data area is read, so a position that a program stored there directly counts.
  if (!profile_.data_area_cursor_agrees) return own_cursor_[page];
  return DataWord(static_cast<uint16_t>(kBdaCursorPositions + 2 * page));
}

void VideoBios::SetCursorPosition(uint8_t page, uint16_t position) {
  if (page >= 8) return;
  own_cursor_[page] = position;
  if (profile_.data_area_cursor_agrees) {
    machine_.WriteWord(kBiosDataSegment, static_cast<uint16_t>(kBdaCursorPositions + 2 * page),
                       position);
  }
  // A cursor on a hidden page is only recorded. SelectPage programs it when that page comes up.
  if (page == ActivePage()) ProgramCursor();
}

void VideoBios::ProgramCursor() {
  if (!text_mode()) {
    machine_.PresentFrame(FrameReason::kCursorSet);
    return;
  }
  const uint16_t position = CursorPosition(ActivePage());
  const uint16_t page_start = DataWord(kBdaPageStart);
  // The controller counts cells, not bytes, hence the halved page start. On page 1 of an 80x25
  // screen, row 3 and column 5 give 2048 + 240 + 5 = 2293, or 08F5h: 08h goes to the high register
  // and F5h to the low one.
  const uint16_t address =
      static_cast<uint16_t>(page_start / 2 + (position >> 8) * columns() + (position & 0xFF));
  const uint16_t port = DataWord(kBdaCrtcPort);
  // The low byte goes last: writing it completes the move, and the display is shown it.
  machine_.Out(port, kCrtcCursorHigh);
  machine_.Out(static_cast<uint16_t>(port + 1), static_cast<uint8_t>(address >> 8));
  machine_.Out(port, kCrtcCursorLow);
  machine_.Out(static_cast<uint16_t>(port + 1), static_cast<uint8_t>(address));
}

void VideoBios::SelectPage(uint8_t page) {
  if (page >= Pages()) return;
  const uint16_t start = static_cast<uint16_t>(page * PageSize());
  // The active page and its start are stored before ProgramCursor runs, because it reads both back
  // to find the cursor's address.
  machine_.WriteByte(kBiosDataSegment, kBdaActivePage, page);
  machine_.WriteWord(kBiosDataSegment, kBdaPageStart, start);
  crtc_.SetRegister(kCrtcStartHigh, static_cast<uint8_t>((start / 2) >> 8));
  crtc_.SetRegister(kCrtcStartLow, static_cast<uint8_t>(start / 2));
  ProgramCursor();
}

namespace {
// Count cells of blanks in Attribute from Cells on, eight cells to a store where the compiler
// has SSE2.
void FillBlanks(uint8_t* cells, size_t count, uint8_t attribute) {
  // Copying the two bytes into a word keeps the character first in memory whatever the host's byte
  // order.
  const uint8_t cell[2] = {kBlank, attribute};
  uint16_t cell_word;
  std::memcpy(&cell_word, cell, sizeof cell_word);
  size_t i = 0;
#if defined(__SSE2__)
  const __m128i blanks = _mm_set1_epi16(static_cast<short>(cell_word));
  for (; i + 8 <= count; i += 8) {
    // The unaligned store is needed because a window may begin at any column. An 80-cell row takes
    // ten stores; the loop below writes a remainder of under eight cells, or all of them without
    // SSE2.
    _mm_storeu_si128(reinterpret_cast<__m128i*>(cells + i * 2), blanks);
  }
#endif
  for (; i < count; ++i) std::memcpy(cells + i * 2, &cell_word, sizeof cell_word);
}
}  // namespace

// Moves the rows of a window on the active page by the given number of lines and blanks the rows
// that open up. Zero lines, or more than the window holds, blank the whole window. The right and
// bottom edges are cut to the screen, and a window that is empty after that is ignored.
void VideoBios::Scroll(bool up, uint8_t lines, uint8_t attribute, uint8_t top, uint8_t left,
                       uint8_t bottom, uint8_t right) {
  // The geometry is read from the data area once per call.
  const int cols = columns();
  const int screen_rows = rows_;
  if (up && lines == 1 && top == 0 && left == 0 && bottom >= screen_rows - 1 && right >= cols - 1 &&
      screen_rows > 1) {
    // A line feed on the bottom row of the whole screen: announced, one move of all the rows but
    // the top one, one blank row.
    machine_.AnnounceScrollUp(1);
    uint8_t* const cells = PageCells(ActivePage());
    const size_t stride = static_cast<size_t>(cols) * 2;
    const size_t moved_bytes = static_cast<size_t>(screen_rows - 1) * stride;
    // Source and destination overlap by all but one row, so this has to be memmove rather than
    // memcpy.
    std::memmove(cells, cells + stride, moved_bytes);
    FillBlanks(cells + moved_bytes, static_cast<size_t>(cols), attribute);
    machine_.AnnouncedScrollDone(kBlank, attribute);
    return;
  }
  const int last_column = std::min<int>(right, cols - 1);
  const int last_row = std::min<int>(bottom, screen_rows - 1);
  if (top > last_row || left > last_column) return;

  const int height = last_row - top + 1;
  const int n = (lines == 0 || lines > height) ? height : lines;
  const bool whole_width = left == 0 && last_column == cols - 1;
  // A move is announced only if some rows survive it; clearing the whole screen takes the ordinary
  // path.
  const bool announced = up && whole_width && top == 0 && last_row == screen_rows - 1 && n < height;
  if (announced) {
    // A scroll of the whole screen: the display is told of the move itself.
    machine_.AnnounceScrollUp(n);
  } else {
    machine_.PresentFrame(FrameReason::kBeforeScroll);
  }

  // The stride steps over full screen rows while the width covers only the window, so cells to its
  // left and right stay untouched.
  const size_t stride = static_cast<size_t>(cols) * 2;
  const size_t width_bytes = static_cast<size_t>(last_column - left + 1) * 2;
  uint8_t* const origin = PageCells(ActivePage()) + static_cast<size_t>(left) * 2;
  auto row_at = [&](int row) { return origin + static_cast<size_t>(row) * stride; };
  auto fill = [&](int first_row, int count) {
    for (int row = first_row; row < first_row + count; ++row) {
      FillBlanks(row_at(row), width_bytes / 2, attribute);
    }
  };
  const int moved = height - n;
  if (whole_width) {
    // Rows of the whole width lie one after another: one block move for all of them.
    const int from = up ? top + n : top;
    const int to = up ? top : top + n;
    std::memmove(row_at(to), row_at(from), static_cast<size_t>(moved) * stride);
  } else if (up) {
    for (int row = top; row < top + moved; ++row) {
      std::memmove(row_at(row), row_at(row + n), width_bytes);
    }
  } else {
    // Scrolling down copies from the bottom upwards, so each row is read before it is overwritten.
    // Going the other way with n = 1 would spread the top row over the whole window.
    for (int row = last_row; row >= top + n; --row) {
      std::memmove(row_at(row), row_at(row - n), width_bytes);
    }
  }
  // For a window of rows 0 to 9 and n = 3, scrolling up blanks rows 7 to 9 and scrolling down
  // blanks rows 0 to 2.
  fill(up ? last_row - n + 1 : top, n);
  if (announced) machine_.AnnouncedScrollDone(kBlank, attribute);
}

uint16_t VideoBios::ReadCell(uint8_t page) const {
  const uint16_t position = CursorPosition(page);
  const uint8_t* cell =
      const_cast<VideoBios*>(this)->Cell(page & 7, position & 0xFF, position >> 8);
  if (cell == nullptr) return 0;
  // The attribute lands in the high byte and the character in the low one, which Service returns
  // as AH and AL.
  return static_cast<uint16_t>((cell[1] << 8) | cell[0]);
}

void VideoBios::WriteCells(uint8_t page, uint8_t character, uint8_t attribute, uint16_t count) {
  if (page >= 8) return;
  const uint16_t position = CursorPosition(page);
  uint8_t* cell = Cell(page, position & 0xFF, position >> 8);
  if (cell == nullptr) return;
  const int index = (position >> 8) * columns() + (position & 0xFF);
  // A run goes on into the following rows but stops at the last cell of the screen. From row 24,
  // column 79 of an 80x25 screen the index is 1999, so at most one cell is written. The cursor
  // doesn't move.
  const int n = std::min<int>(count, columns() * rows_ - index);
  for (int i = 0; i < n; ++i) {
    cell[2 * i] = character;
    cell[2 * i + 1] = attribute;
  }
}

// Writes one character at the active page's cursor and moves the cursor on, treating bell,
// backspace, carriage return and line feed as controls. Bell returns early and leaves the cursor
// where it is.
void VideoBios::Teletype(uint8_t character, uint8_t colour) {
  const uint8_t page = ActivePage();
  const uint16_t position = CursorPosition(page);
  int column = position & 0xFF;
  int row = position >> 8;
  const int cols = columns();
  switch (character) {
    case 0x07:
      ++bells_;
      return;
    case 0x08:
      if (column > 0) --column;
      break;
    case 0x0D:
      column = 0;
      break;
    case 0x0A:
      ++row;
      break;
    default:
      if (uint8_t* cell = Cell(page, column, row)) {
        cell[0] = character;
        // In text modes the cell keeps the attribute it had; only graphics modes take the colour
        // passed in.
        if (!text_mode()) cell[1] = colour;
      }
      if (++column >= cols) {
        column = 0;
        ++row;
      }
      break;
  }
  if (row >= rows_) {
    row = rows_ - 1;
    const uint8_t* under = Cell(page, std::min(column, cols - 1), row);
    // The attribute is read from the bottom row before Scroll moves that row up, so in a text mode
    // the new blank line takes on the colours found there.
    const uint8_t attribute = text_mode() ? under[1] : kNormalAttribute;
    Scroll(true, 1, attribute, 0, 0, static_cast<uint8_t>(rows_ - 1),
           static_cast<uint8_t>(cols - 1));
  }
  SetCursorPosition(page, Position(column, row));
}

void VideoBios::LoadFont8x8() {
  if (profile_.rows_with_8x8_font == 0 || !text_mode()) return;
  const int cols = columns();
  // The row count is held to what fits in the window: 16384 cells at 80 columns allow 204 rows.
  const int most = std::min(255, static_cast<int>(kTextWindowBytes / 2) / cols);
  // Scaling starts from text_rows_, not rows_, so loading the font twice gives the same result.
  // With a 50-row font, 25 rows become 50 and a 30-row screen becomes 60.
  rows_ = std::clamp(text_rows_ * profile_.rows_with_8x8_font / 25, 1, most);
  machine_.WriteByte(kBiosDataSegment, kBdaRowsMinus1, static_cast<uint8_t>(rows_ - 1));
  machine_.WriteWord(kBiosDataSegment, kBdaCharHeight, 8);
  machine_.WriteWord(kBiosDataSegment, kBdaPageSize, TextPageSize(cols, rows_));
}

void VideoBios::EgaInformation(Registers& r) {
  if (!profile_.knows_ega_information) return;
  if (r.bl() == kVideoEgaInformation) {
    r.set_bh(profile_.ega_monochrome ? 1 : 0);
    r.set_bl(3);  // 256 KiB of video memory
    r.cx = profile_.ega_monochrome ? 0x000B : 0x0009;
  } else if (r.bl() == kVideoAltPrintScreen) {
    ++alternate_print_screen_;
  }
}

void VideoBios::DisplayCombination(Registers& r) {
  if (!profile_.knows_display_combination) return;
  if (r.al() == 0x00) {
    r.set_bl(profile_.display_code);
    r.set_bh(profile_.alternate_display_code);
    // AL = 1Ah tells the caller that the function exists. Profiles without it return above with
    // the registers unchanged.
    r.set_al(0x1A);
  } else if (r.al() == 0x01) {
    r.set_al(0x1A);
  }
}

void VideoBios::ShadowBuffer(Registers& r) {
  if (!profile_.offers_shadow_buffer) return;
  if (!shadow_handed_out_ && text_mode()) {
    // The multitasker's buffer starts as a copy of what the screen shows.
    const uint8_t* screen = PageCells(ActivePage());
    std::memcpy(machine_.Pointer(kShadowSegment, 0), screen,
                static_cast<size_t>(columns() * rows_ * 2));
    // The flag is set only after the copy: with it set, PageCells would already return the shadow
    // buffer, and the buffer would be copied onto itself. SetMode clears the flag again.
    shadow_handed_out_ = true;
  }
  r.es = kShadowSegment;
}

// Describes the current screen for display. In text modes the cursor comes from the controller's
// registers rather than the BIOS's record, so a cursor programmed directly into them shows where
// it was put.
TextScreen VideoBios::Screen() {
  // The data area is read once for each fact of the frame.
  TextScreen s;
  s.columns = columns();
  s.rows = rows_;
  const uint8_t page = ActivePage();
  s.cells = PageCells(page);
  if (s.cells == grid_.data()) {
    // A graphics mode, whose cells are the BIOS's own grid: the BIOS's cursor.
    const uint16_t position = CursorPosition(page);
    s.cursor_column = position & 0xFF;
    s.cursor_row = position >> 8;
    return s;
  }
  // Both addresses count cells, so the difference is the cell's index on the shown page. With a
  // start of 2048 and a cursor at 2293 it is 245, which at 80 columns is row 3, column 5.
  const int cell = static_cast<int>(crtc_.CursorAddress()) - crtc_.StartAddress();
  if (cell < 0 || cell >= s.columns * s.rows) {
    s.cursor_column = 0;
    s.cursor_row = s.rows;  // parked off the screen
  } else if (const int bottom_row_start = (s.rows - 1) * s.columns; cell >= bottom_row_start) {
    // The bottom row, where a run that scrolls leaves the cursor: no division.
    s.cursor_column = cell - bottom_row_start;
    s.cursor_row = s.rows - 1;
  } else {
    s.cursor_column = cell % s.columns;
    s.cursor_row = cell / s.columns;
  }
  return s;
}

}  // namespace pc
