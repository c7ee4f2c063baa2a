// Writing characters, and the text attribute.
#include <algorithm>
#include <cstdint>
#include <cstring>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include "console/screen.h"
#include "console/video_access.h"

namespace console {

using namespace video;

namespace {

constexpr uint8_t kBell = 0x07;
constexpr uint8_t kBackspace = 0x08;
constexpr uint8_t kLineFeed = 0x0A;
constexpr uint8_t kCarriageReturn = 0x0D;
constexpr uint8_t kBlink = 0x80;

uint8_t normal_attribute = 0x07;

// The characters the driver acts on instead of storing them.
bool IsDriverControl(uint8_t c) {
  return c == kCarriageReturn || c == kLineFeed || c == kBackspace || c == kBell;
}

// The last position from First up to Stop before which no character from First + 1 on is one
// the driver acts on: First, or further along a stretch of plain characters. Eight characters
// are passed at once where none of them lies below 0Eh, as all the driver's controls do.
uint16_t LastPlain(const char* buffer, uint16_t first, uint16_t stop) {
  constexpr uint64_t kOnes = 0x0101010101010101ull;
  constexpr uint64_t kHighBits = 0x8080808080808080ull;
  constexpr uint64_t kBelow = 0x0E * kOnes;
  uint16_t last = first;
#if defined(__SSE2__)
  // Sixteen at a time: each compared with the four controls, the first one found ends the
  // stretch.
  const __m128i carriage_return = _mm_set1_epi8(kCarriageReturn);
  const __m128i line_feed = _mm_set1_epi8(kLineFeed);
  const __m128i backspace = _mm_set1_epi8(kBackspace);
  const __m128i bell = _mm_set1_epi8(kBell);
  while (last + 16u <= stop) {
    const __m128i next = _mm_loadu_si128(reinterpret_cast<const __m128i*>(buffer + last + 1));
    const __m128i controls = _mm_or_si128(
        _mm_or_si128(_mm_cmpeq_epi8(next, carriage_return), _mm_cmpeq_epi8(next, line_feed)),
        _mm_or_si128(_mm_cmpeq_epi8(next, backspace), _mm_cmpeq_epi8(next, bell)));
    const int found = _mm_movemask_epi8(controls);
    if (found != 0)
      return static_cast<uint16_t>(last + __builtin_ctz(static_cast<unsigned>(found)));
    last = static_cast<uint16_t>(last + 16);
  }
  if (last < stop && stop - first >= 16) {
    // The end of a stretch longer than sixteen: the sixteen characters up to Stop, those up to
    // Last among them known to be plain already.
    const __m128i tail = _mm_loadu_si128(reinterpret_cast<const __m128i*>(buffer + stop - 15));
    const __m128i controls = _mm_or_si128(
        _mm_or_si128(_mm_cmpeq_epi8(tail, carriage_return), _mm_cmpeq_epi8(tail, line_feed)),
        _mm_or_si128(_mm_cmpeq_epi8(tail, backspace), _mm_cmpeq_epi8(tail, bell)));
    const unsigned found = static_cast<unsigned>(_mm_movemask_epi8(controls));
    if (found == 0) return stop;
    // Character stop - 15 + k is a control: the stretch ends before it.
    return static_cast<uint16_t>(stop - 15 + __builtin_ctz(found) - 1);
  }
#endif
  while (last + 8u <= stop) {
    uint64_t next;
    std::memcpy(&next, buffer + last + 1, sizeof next);
    // Some byte of the eight is below 0Eh (the well-known test for a byte below N <= 80h).
    if (((next - kBelow) & ~next & kHighBits) != 0) break;
    last = static_cast<uint16_t>(last + 8);
  }
  while (last < stop && !IsDriverControl(static_cast<uint8_t>(buffer[last + 1]))) ++last;
  return last;
}

void StoreCell(uint8_t* cell, uint8_t character) {
  if (rtl::Console().SnowGuard != 0) WaitForRetrace();
  cell[0] = character;
  cell[1] = rtl::Console().TextAttribute;
}

void Teletype(uint8_t character) {
  pc::Registers regs;
  regs.set_ah(pc::kVideoTeletype);
  regs.set_al(character);
  CallBios(regs);
}

}  // namespace

uint8_t& NormalAttribute() {
  return normal_attribute;
}

namespace {
// PutCell with the cursor at Position, as the caller has just read it.
void PutCellAt(uint8_t character, uint16_t position) {
  StoreCell(VideoCells() + CellOffset(ColumnOf(position), RowOf(position)), character);
}
}  // namespace

void PutCell(uint8_t character) {
  if (!DirectCells()) {
    pc::Registers regs;
    regs.set_ah(pc::kVideoWriteCells);
    regs.set_al(character);
    regs.set_bl(rtl::Console().TextAttribute);
    regs.set_bh(Video().ActivePage);
    regs.cx = 1;
    CallBios(regs);
    return;
  }
  uint16_t position;
  if (Video().ShadowActive) {
    pc::Registers regs;
    regs.set_ah(0x03);
    regs.set_bh(Video().ActivePage);
    position = CallBios(regs).dx;
  } else {
    position = DataWord(pc::CurrentMachine(),
                        static_cast<uint16_t>(pc::kBdaCursorPositions + 2 * Video().ActivePage));
  }
  PutCellAt(character, position);
}

void PutChar(uint8_t character) {
  uint16_t position = CursorPosition();
  uint8_t column = ColumnOf(position);
  switch (character) {
    case kCarriageReturn:
      SetCursor(MakePosition(WindowLeft(), RowOf(position)));
      return;
    case kLineFeed:
      SetCursor(NewLine(position));
      return;
    case kBackspace:
      if (column == WindowLeft()) return;
      SetCursor(MakePosition(static_cast<uint8_t>(column - 1), RowOf(position)));
      return;
    case kBell:
      Teletype(kBell);
      return;
    default:
      break;
  }
  if (DirectCells() && DirectCursor()) {
    // The cell's position is the cursor just read from the data area, where PutCell reads it.
    PutCellAt(character, position);
  } else {
    PutCell(character);
  }
  ++column;
  if (column > WindowRight()) {
    column = WindowLeft();
    position = NewLine(position);
  }
  SetCursor(MakePosition(column, RowOf(position)));
}

void PutRun(const char* run, uint16_t length, uint16_t position) {
  if (length == 0) return;
  // The attribute, the snow guard and the geometry are read once for the whole run.
  const uint8_t attribute = rtl::Console().TextAttribute;
  const bool guarded = rtl::Console().SnowGuard != 0;
  // The machine is told which cells the run stores to.
  uint8_t* cell = pc::CurrentMachine().StorePointer(
      Video().VideoSegment, static_cast<uint16_t>(CellOffset(ColumnOf(position), RowOf(position))),
      static_cast<uint32_t>(length) * 2);
  if (guarded) {
    for (uint16_t i = 0; i < length; ++i, cell += 2) {
      WaitForRetrace();
      cell[0] = static_cast<uint8_t>(run[i]);
      cell[1] = attribute;
    }
    return;
  }
  uint16_t i = 0;
#if defined(__SSE2__)
  // Sixteen characters at a time, each paired with the attribute: two stores of eight cells.
  const __m128i attributes = _mm_set1_epi8(static_cast<char>(attribute));
  for (; i + 16u <= length; i = static_cast<uint16_t>(i + 16), cell += 32) {
    const __m128i chars = _mm_loadu_si128(reinterpret_cast<const __m128i*>(run + i));
    _mm_storeu_si128(reinterpret_cast<__m128i*>(cell), _mm_unpacklo_epi8(chars, attributes));
    _mm_storeu_si128(reinterpret_cast<__m128i*>(cell + 16), _mm_unpackhi_epi8(chars, attributes));
  }
  if (i + 8u <= length) {
    // Eight more: one store.
    const __m128i chars = _mm_loadl_epi64(reinterpret_cast<const __m128i*>(run + i));
    _mm_storeu_si128(reinterpret_cast<__m128i*>(cell), _mm_unpacklo_epi8(chars, attributes));
    i = static_cast<uint16_t>(i + 8);
    cell += 16;
  }
#endif
  for (; i < length; ++i, cell += 2) {
    cell[0] = static_cast<uint8_t>(run[i]);
    cell[1] = attribute;
  }
}

void PutBuffer(const char* buffer, uint16_t length) {
  // The window is read once per buffer: nothing that runs while the buffer is written (the
  // scrolls, the bell, the Ctrl-Break interrupt) changes it.
  const uint8_t window_left = WindowLeft();
  const uint8_t window_right = WindowRight();
  uint16_t position = CursorPosition();
  uint8_t column = ColumnOf(position);
  uint8_t row = RowOf(position);
  uint16_t run_start = 0;
  uint16_t run_position = position;
  auto start_run = [&](uint16_t next) {
    run_start = next;
    run_position = MakePosition(column, row);
  };
  for (uint16_t i = 0; i < length; ++i) {
    const uint8_t c = static_cast<uint8_t>(buffer[i]);
    switch (c) {
      case kCarriageReturn:
      case kLineFeed:
      case kBackspace:
      case kBell:
        PutRun(buffer + run_start, static_cast<uint16_t>(i - run_start), run_position);
        if (c == kCarriageReturn) {
          column = window_left;
        } else if (c == kLineFeed) {
          row = RowOf(NewLine(MakePosition(column, row)));
        } else if (c == kBackspace) {
          if (column != window_left) --column;
        } else {
          PutChar(kBell);
        }
        start_run(static_cast<uint16_t>(i + 1));
        break;
      default:
        if (column < window_right) {
          // This character and the plain ones after it that stay left of the window's right
          // column only move the column: they are taken as one stretch of the run.
          const uint16_t stop = static_cast<uint16_t>(
              std::min<uint32_t>(length - 1u, i + (window_right - column) - 1u));
          const uint16_t last = LastPlain(buffer, i, stop);
          column = static_cast<uint8_t>(column + (last - i + 1));
          i = last;
          break;
        }
        ++column;
        if (column > window_right) {
          PutRun(buffer + run_start, static_cast<uint16_t>(i + 1 - run_start), run_position);
          row = RowOf(NewLine(MakePosition(column, row)));
          column = window_left;
          start_run(static_cast<uint16_t>(i + 1));
        }
        break;
    }
  }
  PutRun(buffer + run_start, static_cast<uint16_t>(length - run_start), run_position);
  SetCursor(MakePosition(column, row));
}

void SetForeground(uint8_t color) {
  if (color > 0x0F) color = static_cast<uint8_t>((color & 0x0F) | kBlink);
  rtl::ConsoleState& console = rtl::Console();
  console.TextAttribute = static_cast<uint8_t>((console.TextAttribute & 0x70) | color);
}

void SetBackground(uint8_t color) {
  rtl::ConsoleState& console = rtl::Console();
  console.TextAttribute =
      static_cast<uint8_t>((console.TextAttribute & 0x8F) | ((color & 0x07) << 4));
}

void DimText() {
  rtl::Console().TextAttribute &= 0x77;
}

void NormalText() {
  rtl::Console().TextAttribute = normal_attribute;
}

}  // namespace console
