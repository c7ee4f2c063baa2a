#include "platform/host/screen_image.h"

#include <algorithm>
#include <array>
#include <cstring>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace host {

ScreenImage ScreenImage::Blank(int columns, int rows) {
  ScreenImage image;
  image.columns = columns;
  image.rows = rows;
  image.cells.resize(static_cast<size_t>(columns) * rows * 2);
  FillBlank(image.cells.data(), image.cells.size() / 2);
  return image;
}

ScreenImage ScreenImage::Of(const pc::TextScreen& screen) {
  ScreenImage image;
  image.AssignFrom(screen);
  return image;
}

void ScreenImage::AssignFrom(const pc::TextScreen& screen) {
  columns = screen.columns;
  rows = screen.rows;
  const size_t size = static_cast<size_t>(columns) * rows * 2;
  first_row = 0;
  if (screen.cells != nullptr) {
    cells.assign(screen.cells, screen.cells + size);
  } else {
    *this = Blank(columns, rows);
  }
  cursor_column = screen.cursor_column;
  cursor_row = screen.cursor_row;
}

pc::TextScreen ScreenImage::View() const {
  pc::TextScreen view;
  view.columns = columns;
  view.rows = rows;
  view.cells = Row(0);
  view.cursor_column = cursor_column;
  view.cursor_row = cursor_row;
  return view;
}

void ScreenImage::ScrollUp(int count) {
  count = std::clamp(count, 0, rows);
  if (count == 0) return;
  const size_t row_bytes = static_cast<size_t>(RowBytes());
  const size_t room = 2 * static_cast<size_t>(rows) * row_bytes;
  if (cells.size() < room) cells.resize(room);
  if (first_row + count + rows > 2 * rows) {
    // The room has run out: the rows that stay go back to its start.
    std::memmove(cells.data(), Row(count), static_cast<size_t>(rows - count) * row_bytes);
    first_row = 0;
  } else {
    first_row += count;
  }
  FillBlank(Row(rows - count), static_cast<size_t>(count) * columns);
}

void FillBlank(uint8_t* cells, size_t count) {
  // A row of the widest screen's blanks, copied as a whole: most fills are rows.
  static constexpr size_t kRowCells = 256;
  static const std::array<uint8_t, kRowCells* 2> kBlanks = [] {
    std::array<uint8_t, kRowCells * 2> blanks{};
    for (size_t i = 0; i < blanks.size(); i += 2) {
      blanks[i] = kBlankCharacter;
      blanks[i + 1] = kDefaultAttribute;
    }
    return blanks;
  }();
  while (count > 0) {
    const size_t cells_now = std::min(count, kRowCells);
    std::memcpy(cells, kBlanks.data(), cells_now * 2);
    cells += cells_now * 2;
    count -= cells_now;
  }
}

bool RowsEqual(const uint8_t* a, const uint8_t* b, int columns) {
  return std::memcmp(a, b, static_cast<size_t>(columns) * 2) == 0;
}

bool RowIsBlank(const uint8_t* row, int columns) {
  // Cells in groups against blanks in the default colours, then the rest one by one.
  static const uint64_t kFourBlanks = [] {
    const uint8_t cells[8] = {kBlankCharacter,   kDefaultAttribute, kBlankCharacter,
                              kDefaultAttribute, kBlankCharacter,   kDefaultAttribute,
                              kBlankCharacter,   kDefaultAttribute};
    uint64_t word;
    std::memcpy(&word, cells, sizeof word);
    return word;
  }();
  int c = 0;
#if defined(__SSE2__)
  // Sixteen cells at a time, as two halves of eight.
  const __m128i blanks = _mm_set1_epi64x(static_cast<long long>(kFourBlanks));
  for (; c + 16 <= columns; c += 16) {
    const __m128i first = _mm_loadu_si128(reinterpret_cast<const __m128i*>(row + c * 2));
    const __m128i second = _mm_loadu_si128(reinterpret_cast<const __m128i*>(row + c * 2 + 16));
    const __m128i same =
        _mm_and_si128(_mm_cmpeq_epi8(first, blanks), _mm_cmpeq_epi8(second, blanks));
    if (_mm_movemask_epi8(same) != 0xFFFF) return false;
  }
#endif
  for (; c + 4 <= columns; c += 4) {
    uint64_t cells;
    std::memcpy(&cells, row + c * 2, sizeof cells);
    if (cells != kFourBlanks) return false;
  }
  for (; c < columns; ++c) {
    if (row[c * 2] != kBlankCharacter || row[c * 2 + 1] != kDefaultAttribute) return false;
  }
  return true;
}

int DetectScroll(const ScreenImage& last, const pc::TextScreen& next, bool scroll_expected) {
  return DetectScroll(last.View(), next, scroll_expected, nullptr);
}

int DetectScroll(const pc::TextScreen& last, const pc::TextScreen& next, bool scroll_expected,
                 int* rows_unchanged) {
  int unchanged_found = 0;
  if (rows_unchanged == nullptr) rows_unchanged = &unchanged_found;
  *rows_unchanged = 0;
  const int rows = last.rows;
  const int columns = last.columns;
  if (next.columns != columns || next.rows != rows || next.cells == nullptr ||
      last.cells == nullptr || rows == 0) {
    return 0;
  }
  const size_t row_bytes = static_cast<size_t>(columns) * 2;
  auto next_row = [&](int r) { return next.cells + static_cast<size_t>(r) * row_bytes; };
  auto last_row = [&](int r) { return last.cells + static_cast<size_t>(r) * row_bytes; };
  // Rows the machine says are the last frame's need no comparison.
  if (!scroll_expected &&
      (next.rows_as_last_frame >= rows - 1 ||
       std::memcmp(next.cells, last.cells, static_cast<size_t>(rows - 1) * row_bytes) == 0)) {
    // Most frames change the bottom row at most. No move can explain that better than none
    // unless the bottom row was emptied (only blank rows can come in): the search is not needed.
    const bool bottom_kept = RowsEqual(next_row(rows - 1), last_row(rows - 1), columns);
    if (bottom_kept || !RowIsBlank(next_row(rows - 1), columns)) {
      *rows_unchanged = bottom_kept ? rows : rows - 1;
      return 0;
    }
  }
  auto kept_rows_match = [&](int k) {
    for (int r = 0; r + k < rows; ++r) {
      if (!RowsEqual(next_row(r), last_row(r + k), columns)) return false;
    }
    return true;
  };

  // The moves that keep every remaining row in place. Most frames have none, and finding
  // that out costs one short comparison per move. Unannounced, a move must keep at least one
  // row on the screen; announced, all rows may leave (a clear of the whole screen).
  const bool line_feed_at_bottom = scroll_expected && last.cursor_row == rows - 1;
  const int most_rows = scroll_expected ? rows : rows - 1;
  int first_match = 0;
  for (int k = 1; k <= most_rows && first_match == 0; ++k) {
    if (kept_rows_match(k)) first_match = k;
  }
  if (first_match == 0) return 0;

  // Rows that differ without a move.
  int unmoved_cost = 0;
  for (int r = 0; r < rows; ++r) {
    if (!RowsEqual(next_row(r), last_row(r), columns)) ++unmoved_cost;
  }
  // Non-blank rows of Next at or below each row, for the cost of the rows a move brings in.
  std::vector<int> non_blank_from(rows + 1, 0);
  for (int r = rows - 1; r >= 0; --r) {
    non_blank_from[r] = non_blank_from[r + 1] + (RowIsBlank(next_row(r), columns) ? 0 : 1);
  }

  int best_count = 0;
  int best_cost = unmoved_cost;
  for (int k = first_match; k <= most_rows; ++k) {
    if (k > first_match && !kept_rows_match(k)) continue;
    // Unannounced, only rows with something on them are evidence of a move: blank rows
    // matching blank rows say nothing (text erased is not text scrolled away).
    if (!scroll_expected && non_blank_from[0] == non_blank_from[rows - k]) continue;
    const int cost = non_blank_from[rows - k];
    if (cost < best_cost) {  // on a tie the smaller move stays
      best_count = k;
      best_cost = cost;
    }
  }
  if (best_count == 0 && line_feed_at_bottom && first_match == 1) {
    // A line feed on the bottom row that left the screen looking no better explained by a
    // move than without one (a screen of equal rows, say): it still moved the rows up by one.
    const int cost = RowIsBlank(next_row(rows - 1), columns) ? 0 : 1;
    if (cost <= unmoved_cost) best_count = 1;
  }
  return best_count;
}

}  // namespace host
