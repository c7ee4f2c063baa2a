#include "platform/host/screen_image.h"

#include <algorithm>
#include <cstring>

namespace host {

ScreenImage ScreenImage::Blank(int columns, int rows) {
  ScreenImage image;
  image.columns = columns;
  image.rows = rows;
  image.cells.resize(static_cast<size_t>(columns) * rows * 2);
  for (size_t i = 0; i < image.cells.size(); i += 2) {
    image.cells[i] = kBlankCharacter;
    image.cells[i + 1] = kDefaultAttribute;
  }
  return image;
}

ScreenImage ScreenImage::Of(const pc::TextScreen& screen) {
  ScreenImage image = Blank(screen.columns, screen.rows);
  if (screen.cells != nullptr) {
    std::memcpy(image.cells.data(), screen.cells, image.cells.size());
  }
  image.cursor_column = screen.cursor_column;
  image.cursor_row = screen.cursor_row;
  return image;
}

pc::TextScreen ScreenImage::View() const {
  pc::TextScreen view;
  view.columns = columns;
  view.rows = rows;
  view.cells = cells.data();
  view.cursor_column = cursor_column;
  view.cursor_row = cursor_row;
  return view;
}

void ScreenImage::ScrollUp(int count) {
  count = std::clamp(count, 0, rows);
  const size_t moved = static_cast<size_t>(rows - count) * RowBytes();
  std::memmove(cells.data(), cells.data() + static_cast<size_t>(count) * RowBytes(), moved);
  for (size_t i = moved; i < cells.size(); i += 2) {
    cells[i] = kBlankCharacter;
    cells[i + 1] = kDefaultAttribute;
  }
}

bool RowsEqual(const uint8_t* a, const uint8_t* b, int columns) {
  return std::memcmp(a, b, static_cast<size_t>(columns) * 2) == 0;
}

bool RowIsBlank(const uint8_t* row, int columns) {
  for (int c = 0; c < columns; ++c) {
    if (row[c * 2] != kBlankCharacter || row[c * 2 + 1] != kDefaultAttribute) return false;
  }
  return true;
}

bool IsBlankCharacter(uint8_t character) {
  return character == 0x00 || character == 0x20 || character == 0xFF;
}

int DetectScroll(const ScreenImage& last, const pc::TextScreen& next, bool scroll_expected) {
  const int rows = last.rows;
  const int columns = last.columns;
  if (next.columns != columns || next.rows != rows || next.cells == nullptr || rows == 0) {
    return 0;
  }
  auto next_row = [&](int r) { return next.cells + static_cast<size_t>(r) * columns * 2; };

  // Rows that differ without a move.
  int unmoved_cost = 0;
  for (int r = 0; r < rows; ++r) {
    if (!RowsEqual(next_row(r), last.Row(r), columns)) ++unmoved_cost;
  }
  // Non-blank rows of Next at or below each row, for the cost of the rows a move brings in.
  std::vector<int> non_blank_from(rows + 1, 0);
  for (int r = rows - 1; r >= 0; --r) {
    non_blank_from[r] = non_blank_from[r + 1] + (RowIsBlank(next_row(r), columns) ? 0 : 1);
  }

  int best_count = 0;
  int best_cost = unmoved_cost;
  for (int k = 1; k <= rows; ++k) {
    bool kept_rows_match = true;
    for (int r = 0; r + k < rows && kept_rows_match; ++r) {
      kept_rows_match = RowsEqual(next_row(r), last.Row(r + k), columns);
    }
    if (!kept_rows_match) continue;
    // Unannounced, only rows with something on them are evidence of a move: blank rows
    // matching blank rows say nothing (text erased is not text scrolled away).
    if (!scroll_expected && non_blank_from[0] == non_blank_from[rows - k]) continue;
    const int cost = non_blank_from[rows - k];
    if (cost < best_cost) {  // on a tie the smaller move stays
      best_count = k;
      best_cost = cost;
    }
  }
  if (best_count == 0 && scroll_expected && last.cursor_row == rows - 1) {
    // A line feed on the bottom row that left the screen looking as before (or no better
    // explained by a move than without one): it still moved the rows up by one.
    bool one_row_match = true;
    for (int r = 0; r + 1 < rows && one_row_match; ++r) {
      one_row_match = RowsEqual(next_row(r), last.Row(r + 1), columns);
    }
    const int cost = RowIsBlank(next_row(rows - 1), columns) ? 0 : 1;
    if (one_row_match && cost <= unmoved_cost) best_count = 1;
  }
  return best_count;
}

}  // namespace host
