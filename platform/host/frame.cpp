#include "platform/host/frame.h"

#include <algorithm>
#include <array>
#include <bit>
#include <charconv>
#include <cstdint>
#include <cstring>
#include <utility>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include "platform/host/cp437.h"

namespace host {
namespace {

// ANSI colour number of each PC colour 0-7 (black, blue, green, cyan, red, magenta, brown,
// light grey).
constexpr int kAnsiColor[8] = {0, 4, 2, 6, 1, 5, 3, 7};
constexpr uint8_t kBrightBit = 0x08;
constexpr uint8_t kBlinkBit = 0x80;
constexpr int kLightGrey = 7;

void AppendNumber(int value, std::string& out) {
  char digits[16];
  const auto [end, error] = std::to_chars(digits, digits + sizeof digits, value);
  (void)error;  // 16 characters hold any int
  out.append(digits, end);
}

int DecimalDigits(int value) {
  int digits = 1;
  for (; value >= 10; value /= 10) ++digits;
  return digits;
}

// The bytes of ESC [ row [; column] H for the zero-based (row, column).
constexpr size_t kShortestAbsoluteMove = 4;
size_t AbsoluteMoveSize(int row, int column) {
  return static_cast<size_t>(3 + DecimalDigits(row + 1) +
                             (column > 0 ? 1 + DecimalDigits(column + 1) : 0));
}

// Writes the shortest of an absolute move and a relative one that take the cursor from where
// State has it to (row, column), and records the new position.
void MoveTo(FrameState& state, int row, int column, std::string& out) {
  if (state.cursor_known && state.cursor_row == row && state.cursor_column == column) return;
  if (state.cursor_known) {
    // At most ESC [ n B or A, ESC [ n C or D, each n of at most 10 digits (the numbers are
    // given room for 16, and the byte after them room beyond that).
    char relative[48];
    size_t size = 0;
    auto add_move = [&](int count, char forward, char backward) {
      relative[size++] = '\x1b';
      relative[size++] = '[';
      if (count != 1 && count != -1) {
        const auto [end, error] =
            std::to_chars(relative + size, relative + size + 16, count > 0 ? count : -count);
        (void)error;  // room for any int
        size = static_cast<size_t>(end - relative);
      }
      relative[size++] = count > 0 ? forward : backward;
    };
    int from_column = state.cursor_column;
    const int rows_down = row - state.cursor_row;
    if (rows_down == 1 && column == 0) {
      relative[size++] = '\r';  // the cursor is above the bottom row, so this never scrolls
      relative[size++] = '\n';
      from_column = 0;
    } else if (rows_down != 0) {
      add_move(rows_down, 'B', 'A');
    }
    if (column == 0 && from_column != 0) {
      relative[size++] = '\r';
    } else if (column != from_column) {
      add_move(column - from_column, 'C', 'D');
    }
    // An absolute move is four bytes at the least: a relative one of at most four needs no
    // comparison.
    if (size <= kShortestAbsoluteMove || size <= AbsoluteMoveSize(row, column)) {
      out.append(relative, size);
      state.cursor_row = row;
      state.cursor_column = column;
      return;
    }
  }
  out += "\x1b[";
  AppendNumber(row + 1, out);
  if (column > 0) {
    out += ';';
    AppendNumber(column + 1, out);
  }
  out += 'H';
  state.cursor_row = row;
  state.cursor_column = column;
  state.cursor_known = true;
}

// The SGR parameters of every attribute, with colours and without, worked out once.
struct SgrTable {
  std::string parameters[2][256];
  SgrTable() {
    for (int a = 0; a < 256; ++a) {
      parameters[0][a] = SgrParameters(static_cast<uint8_t>(a), false);
      parameters[1][a] = SgrParameters(static_cast<uint8_t>(a), true);
    }
  }
};

const std::string& CachedSgrParameters(uint8_t attribute, bool color) {
  static const SgrTable table;
  return table.parameters[color ? 1 : 0][attribute];
}

// Sets the rendition for Parameters when it differs from the current one (Current points at
// the parameters in force).
void SetRendition(const std::string& parameters, const std::string*& current, std::string& out) {
  if (parameters == *current) return;
  if (parameters.empty()) {
    out += "\x1b[0m";
  } else {
    out += "\x1b[0;";
    out += parameters;
    out += 'm';
  }
  current = &parameters;
}

// Line feeds on the terminal's bottom row: each moves what the terminal shows up by one row,
// its top row going to the scrollback, and brings in a blank row at the bottom (in the default
// rendition, which is the one in force between frames and before a frame draws).
void AppendLineFeeds(FrameState& state, int line_feeds, std::string& out) {
  if (line_feeds <= 0) return;
  MoveTo(state, state.terminal_rows - 1, 0, out);
  out.append(static_cast<size_t>(line_feeds), '\n');
}

// Moves Shown, and what is known of its rows, up by Count rows.
void ScrollShown(FrameState& state, int count) {
  state.shown.ScrollUp(count);
  std::vector<uint8_t>& known = state.rows_known;
  if (known.size() != static_cast<size_t>(state.shown.rows)) return;
  count = std::clamp(count, 0, state.shown.rows);
  std::copy(known.begin() + count, known.end(), known.begin());
  std::fill(known.end() - count, known.end(), 0);
}

// After line feeds that brought the terminal's bottom Line_feeds rows in blank: the rows of
// Shown on them are known where Shown has them blank too, as it has every row from Blank_from
// on (the rows a scroll of Shown brought in), which need no look.
void NoteBlankRowsCameIn(FrameState& state, int line_feeds, int blank_from) {
  if (line_feeds <= 0) return;
  const int rows = state.shown.rows;
  std::vector<uint8_t>& known = state.rows_known;
  if (known.size() != static_cast<size_t>(rows)) known.assign(static_cast<size_t>(rows), 0);
  const int bottom = state.terminal_rows - 1;
  const int first = std::max(0, bottom - line_feeds + 1 - state.top_row);
  const int last = std::min(rows - 1, bottom - state.top_row);
  for (int r = first; r <= last; ++r) {
    known[r] = r >= blank_from || RowIsBlank(state.shown.Row(r), state.shown.columns) ? 1 : 0;
  }
}

// The first cell from Column on (before End) where Want and Have differ, or End. Equal cells
// are mostly blanks in long stretches (before a continuation line's bar, after a line's last
// word): they are passed four at a time.
int NextDifference(const uint8_t* want, const uint8_t* have, int column, int end) {
  for (; column + 4 <= end; column += 4) {
    uint64_t a, b;
    std::memcpy(&a, want + column * 2, sizeof a);
    std::memcpy(&b, have + column * 2, sizeof b);
    if (a != b) break;
  }
  for (; column < end; ++column) {
    if (want[column * 2] != have[column * 2] || want[column * 2 + 1] != have[column * 2 + 1]) {
      break;
    }
  }
  return column;
}

// Whether the cell is drawn the same in any encoding of the glyphs: a blank or a printable
// ASCII character, one byte each.
bool IsPlainCell(const uint8_t* cell) {
  return cell[0] >= 0x20 && cell[0] < 0x7F;
}

// Per cell of a row (up to the widest screen's 255), one bit: which cells differ from what is
// shown, which are plain (IsPlainCell), and whether all the cells have the attribute of the
// first.
using Bits = std::array<uint64_t, 4>;
struct RowMasks {
  Bits differs{};
  Bits plain{};
  bool one_attribute = true;
};

// Word W of the mask whose bit i is bit i - Count of Mask (each cell takes its left
// neighbour's bit), 0 < Count < 64.
uint64_t FromTheLeft(const Bits& mask, size_t w, int count) {
  return (mask[w] << count) | (w > 0 ? mask[w - 1] >> (64 - count) : 0);
}

// Word W of the mask whose bit i is bit i + Count of Mask (each cell takes its right
// neighbour's bit).
uint64_t FromTheRight(const Bits& mask, size_t w, int count) {
  return (mask[w] >> count) | (w + 1 < mask.size() ? mask[w + 1] << (64 - count) : 0);
}

// The cells a row the terminal is known to show draws: those that differ, and each gap of up
// to kMostRedrawnCells plain cells that are shown already between two that differ (a gap of
// Length cells starts after a cell that differs, holds such cells only, and a cell that differs
// follows it). Only the first Words words of the masks hold cells (the others are 0), and only
// those words of the result are worked out.
Bits WithGapsDrawn(const RowMasks& masks, size_t words) {
  Bits shown_plain{};
  for (size_t w = 0; w < words; ++w) shown_plain[w] = ~masks.differs[w] & masks.plain[w];
  Bits drawn = masks.differs;
  // Cells where Length shown plain cells begin, after a cell that differs.
  Bits starts{};
  for (size_t w = 0; w < words; ++w) starts[w] = FromTheLeft(masks.differs, w, 1) & shown_plain[w];
  Bits gaps{};
  for (int length = 1; length <= kMostRedrawnCells; ++length) {
    for (size_t w = 0; w < words; ++w) {
      if (length > 1) starts[w] &= FromTheRight(shown_plain, w, length - 1);
      gaps[w] = starts[w] & FromTheRight(masks.differs, w, length);
    }
    for (size_t w = 0; w < words; ++w) {
      drawn[w] |= gaps[w];
      for (int cell = 1; cell < length; ++cell) drawn[w] |= FromTheLeft(gaps, w, cell);
    }
  }
  return drawn;
}

void SetBit(Bits& mask, int cell, bool on) {
  if (on) mask[static_cast<size_t>(cell) >> 6] |= uint64_t{1} << (cell & 63);
}

// The masks of the first Count cells of Want against Have.
RowMasks MasksOf(const uint8_t* want, const uint8_t* have, int count) {
  RowMasks masks;
  const uint8_t attribute = want[1];
  int c = 0;
#if defined(__SSE2__)
  const __m128i low_bytes = _mm_set1_epi16(0x00FF);
  const __m128i below_blank = _mm_set1_epi8(0x1F);
  const __m128i house = _mm_set1_epi8(0x7F);
  const __m128i attributes = _mm_set1_epi8(static_cast<char>(attribute));
  unsigned other_attribute = 0;
  for (; c + 16 <= count; c += 16) {
    auto load = [](const uint8_t* at) {
      return _mm_loadu_si128(reinterpret_cast<const __m128i*>(at));
    };
    const __m128i want_first = load(want + c * 2);
    const __m128i want_second = load(want + c * 2 + 16);
    // Each cell's 16 bits equal, packed to one byte per cell: FFh where the cell is shown.
    const __m128i same = _mm_packs_epi16(_mm_cmpeq_epi16(want_first, load(have + c * 2)),
                                         _mm_cmpeq_epi16(want_second, load(have + c * 2 + 16)));
    const __m128i chars = _mm_packus_epi16(_mm_and_si128(want_first, low_bytes),
                                           _mm_and_si128(want_second, low_bytes));
    const __m128i cell_attributes =
        _mm_packus_epi16(_mm_srli_epi16(want_first, 8), _mm_srli_epi16(want_second, 8));
    const __m128i plain =
        _mm_and_si128(_mm_cmpgt_epi8(chars, below_blank), _mm_cmplt_epi8(chars, house));
    const uint64_t differs = ~static_cast<unsigned>(_mm_movemask_epi8(same)) & 0xFFFFu;
    const uint64_t plain_bits = static_cast<unsigned>(_mm_movemask_epi8(plain));
    other_attribute |=
        ~static_cast<unsigned>(_mm_movemask_epi8(_mm_cmpeq_epi8(cell_attributes, attributes))) &
        0xFFFFu;
    masks.differs[static_cast<size_t>(c) >> 6] |= differs << (c & 63);
    masks.plain[static_cast<size_t>(c) >> 6] |= plain_bits << (c & 63);
  }
  masks.one_attribute = other_attribute == 0;
#endif
  for (; c < count; ++c) {
    const uint8_t* w = want + c * 2;
    const uint8_t* h = have + c * 2;
    SetBit(masks.differs, c, w[0] != h[0] || w[1] != h[1]);
    SetBit(masks.plain, c, IsPlainCell(w));
    if (w[1] != attribute) masks.one_attribute = false;
  }
  return masks;
}

// The first cell from From on (before Limit) whose bit is Value in Mask, or Limit.
int NextWithBit(const Bits& mask, bool value, int from, int limit) {
  while (from < limit) {
    const size_t word = static_cast<size_t>(from) >> 6;
    const uint64_t bits = (value ? mask[word] : ~mask[word]) >> (from & 63);
    if (bits != 0) return std::min(limit, from + std::countr_zero(bits));
    from = static_cast<int>((word + 1) << 6);
  }
  return limit;
}

}  // namespace

FrameState FrameState::Start(int terminal_columns, int terminal_rows, int origin_row,
                             int origin_column, ScreenImage initial, bool color) {
  FrameState state;
  state.terminal_columns = terminal_columns;
  state.terminal_rows = terminal_rows;
  state.top_row = origin_row;
  state.color = color;
  state.shown = std::move(initial);
  state.cursor_row = origin_row;
  state.cursor_column = origin_column;
  state.cursor_known = true;
  return state;
}

std::string SgrParameters(uint8_t attribute, bool color) {
  std::string parameters;
  auto add = [&](int value) {
    if (!parameters.empty()) parameters += ';';
    AppendNumber(value, parameters);
  };
  if (attribute & kBlinkBit) add(5);
  if (!color) return parameters;
  const int foreground = attribute & 0x07;
  const int background = (attribute >> 4) & 0x07;
  const bool bright = (attribute & kBrightBit) != 0;
  if (bright) {
    add(90 + kAnsiColor[foreground]);
  } else if (foreground != kLightGrey || background != 0) {
    add(30 + kAnsiColor[foreground]);
  }
  if (background != 0) add(40 + kAnsiColor[background]);
  return parameters;
}

void AppendFrame(FrameState& state, const pc::TextScreen& next, bool scroll_expected,
                 std::string& out) {
  const int bottom = state.terminal_rows - 1;
  const int columns = next.columns;
  const int rows = next.rows;
  const ScreenImage blank_screen =
      next.cells == nullptr ? ScreenImage::Blank(columns, rows) : ScreenImage();
  const uint8_t* next_cells = next.cells != nullptr ? next.cells : blank_screen.Row(0);
  auto next_row = [&](int r) { return next_cells + static_cast<size_t>(r) * columns * 2; };

  int moved_rows = 0;
  // Rows from the top known to be shown as Next has them already.
  int rows_unchanged = 0;
  if (columns != state.shown.columns || rows != state.shown.rows) {
    // A new screen size: nothing of the old picture is known to stay in place.
    state.shown = ScreenImage::Blank(columns, rows);
    state.rows_known.clear();
  } else if (next.rows_as_last_frame >= rows && !scroll_expected) {
    // The cells are those shown already: no row moved or changed (as a comparison would find).
    rows_unchanged = rows;
  } else {
    moved_rows = DetectScroll(state.shown.View(), next, scroll_expected, &rows_unchanged);
  }
  ScrollShown(state, moved_rows);

  // The lowest row that has to be visible: the cursor's, or the lowest that changes.
  int lowest = std::clamp(next.cursor_row, 0, std::max(rows - 1, 0));
  for (int r = rows - 1; r > lowest && r >= rows_unchanged; --r) {
    if (!RowsEqual(next_row(r), state.shown.Row(r), columns)) {
      lowest = r;
      break;
    }
  }
  const int revealed_rows = std::max(0, state.top_row + lowest - bottom);
  AppendLineFeeds(state, moved_rows + revealed_rows, out);
  state.top_row -= revealed_rows;
  NoteBlankRowsCameIn(state, moved_rows + revealed_rows, rows - moved_rows);
  const bool any_known = state.redraw_gaps && state.rows_known.size() == static_cast<size_t>(rows);

  static const std::string kDefaultRendition;
  const std::string* rendition = &kDefaultRendition;  // every frame starts in the default one
  // The parameters of the last attribute drawn: neighbouring cells mostly share one.
  int parameters_attribute = -1;
  const std::string* parameters = &kDefaultRendition;
  const int drawn_columns = std::min(columns, state.terminal_columns);
  // A run of cells of one attribute, columns begin to end of want's row: one move, one
  // rendition, the glyphs. Only the row's last cell can reach the terminal's last column
  // (drawn_columns is at most its width).
  auto draw_run = [&](int terminal_row, const uint8_t* want, int begin, int end,
                      uint8_t attribute) {
    MoveTo(state, terminal_row, begin, out);
    if (attribute != parameters_attribute) {
      parameters_attribute = attribute;
      parameters = &CachedSgrParameters(attribute, state.color);
    }
    SetRendition(*parameters, rendition, out);
    AppendCellGlyphs(want + begin * 2, end - begin, out);
    state.cursor_column += end - begin;
    if (state.cursor_column >= state.terminal_columns) state.cursor_known = false;
  };
  for (int r = rows_unchanged; r < rows; ++r) {
    const uint8_t* want = next_row(r);
    uint8_t* have = state.shown.Row(r);
    if (RowsEqual(want, have, columns)) continue;
    const int terminal_row = state.top_row + r;
    const bool row_known = any_known && state.rows_known[r] != 0;
    const RowMasks masks = terminal_row >= 0 && terminal_row <= bottom && state.row_masks
                               ? MasksOf(want, have, drawn_columns)
                               : RowMasks{{}, {}, false};
    if (masks.one_attribute && drawn_columns > 0) {
      // The runs of a row of one attribute, from its masks: the cells that differ, and between
      // two of them in a row the terminal is known to show, a gap of up to kMostRedrawnCells
      // plain cells drawn again, as below.
      const uint8_t attribute = want[1];
      const Bits drawn = row_known
                             ? WithGapsDrawn(masks, (static_cast<size_t>(drawn_columns) + 63) / 64)
                             : masks.differs;
      for (int c = NextWithBit(drawn, true, 0, drawn_columns); c < drawn_columns;) {
        const int end = NextWithBit(drawn, false, c + 1, drawn_columns);
        draw_run(terminal_row, want, c, end, attribute);
        c = NextWithBit(drawn, true, end, drawn_columns);
      }
    } else if (terminal_row >= 0 && terminal_row <= bottom) {
      auto differs = [&](int c) {
        return want[c * 2] != have[c * 2] || want[c * 2 + 1] != have[c * 2 + 1];
      };
      for (int c = NextDifference(want, have, 0, drawn_columns); c < drawn_columns;
           c = NextDifference(want, have, c + 1, drawn_columns)) {
        // A run of cells that differ, in one attribute: one move, one rendition, the glyphs.
        const uint8_t attribute = want[c * 2 + 1];
        int end = c + 1;
        while (end < drawn_columns && want[end * 2 + 1] == attribute && differs(end)) ++end;
        if (row_known) {
          // A short gap of plain cells in this attribute before the next cell that differs is
          // drawn again: its glyphs cost no more than the cursor move over it.
          for (;;) {
            int gap_end = end;
            while (gap_end < drawn_columns && gap_end - end < kMostRedrawnCells &&
                   !differs(gap_end) && want[gap_end * 2 + 1] == attribute &&
                   IsPlainCell(want + gap_end * 2)) {
              ++gap_end;
            }
            if (gap_end == end || gap_end >= drawn_columns || !differs(gap_end)) break;
            end = gap_end;
            while (end < drawn_columns && want[end * 2 + 1] == attribute && differs(end)) ++end;
          }
        }
        draw_run(terminal_row, want, c, end, attribute);
        c = end - 1;
      }
    }
    std::copy(want, want + state.shown.RowBytes(), have);
  }
  SetRendition(kDefaultRendition, rendition, out);

  AppendCursor(state, next.cursor_row, next.cursor_column, out);
}

void AppendCursor(FrameState& state, int row, int column, std::string& out) {
  state.shown.cursor_row = row;
  state.shown.cursor_column = column;
  const int cursor_row = std::clamp(state.top_row + row, 0, state.terminal_rows - 1);
  const int cursor_column = std::clamp(column, 0, state.terminal_columns - 1);
  MoveTo(state, cursor_row, cursor_column, out);
}

void AppendScroll(FrameState& state, int lines, std::string& out) {
  if (lines <= 0) return;
  ScrollShown(state, lines);
  AppendLineFeeds(state, lines, out);
  NoteBlankRowsCameIn(state, lines, state.shown.rows - lines);
}

Frame ComposeFrame(FrameState last, const pc::TextScreen& next, bool scroll_expected) {
  Frame frame{std::string(), std::move(last)};
  AppendFrame(frame.state, next, scroll_expected, frame.bytes);
  return frame;
}

Frame ComposeScroll(FrameState last, int lines) {
  Frame frame{std::string(), std::move(last)};
  AppendScroll(frame.state, lines, frame.bytes);
  return frame;
}

}  // namespace host
