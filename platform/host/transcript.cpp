#include "platform/host/transcript.h"

#include <algorithm>
#include <cstring>
#include <utility>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include "platform/host/cp437.h"

namespace host {

Transcript::Transcript(ScreenImage initial) {
  Resize(initial.columns, initial.rows);
  const size_t bytes =
      std::min(static_cast<size_t>(initial.rows) * initial.RowBytes(), window_.size() / 2);
  if (bytes > 0) std::memcpy(Row(0), initial.Row(0), bytes);
  cursor_column_ = initial.cursor_column;
  cursor_row_ = initial.cursor_row;
}

const uint8_t* Transcript::Row(int row) const {
  return window_.data() + static_cast<size_t>(first_ + row) * columns_ * 2;
}

uint8_t* Transcript::Row(int row) {
  return window_.data() + static_cast<size_t>(first_ + row) * columns_ * 2;
}

pc::TextScreen Transcript::View() const {
  pc::TextScreen view;
  view.columns = columns_;
  view.rows = rows_;
  view.cells = window_.empty() ? nullptr : Row(0);
  view.cursor_column = cursor_column_;
  view.cursor_row = cursor_row_;
  return view;
}

void Transcript::Resize(int columns, int rows) {
  columns_ = std::max(columns, 0);
  rows_ = std::max(rows, 0);
  first_ = 0;
  window_.assign(static_cast<size_t>(columns_) * rows_ * 2 * 2, 0);
  FillBlank(window_.data(), static_cast<size_t>(columns_) * rows_);
}

std::string Transcript::Present(const pc::TextScreen& screen, bool scroll_expected) {
  std::string out;
  AppendPresent(screen, scroll_expected, out);
  return out;
}

std::string Transcript::ScrollUp(int lines) {
  std::string out;
  AppendScrollUp(lines, out);
  return out;
}

void Transcript::AppendPresent(const pc::TextScreen& screen, bool scroll_expected,
                               std::string& out) {
  if (screen.rows_as_last_frame >= screen.rows && !scroll_expected && screen.columns == columns_ &&
      screen.rows == rows_) {
    // The cells are those held already: no row moved or changed (as a comparison would find).
    cursor_column_ = screen.cursor_column;
    cursor_row_ = screen.cursor_row;
    return;
  }
  int rows_unchanged = 0;
  const int scrolled = DetectScroll(View(), screen, scroll_expected, &rows_unchanged);
  for (int r = 0; r < scrolled; ++r) AppendTranscriptLine(Row(r), columns_, out);
  if (screen.columns != columns_ || screen.rows != rows_) {
    Resize(screen.columns, screen.rows);
    rows_unchanged = 0;
  }
  // The rows that DetectScroll found equal are in place already.
  const size_t row_bytes = static_cast<size_t>(columns_) * 2;
  if (rows_unchanged < rows_ && row_bytes > 0) {
    uint8_t* to = Row(rows_unchanged);
    const size_t bytes = static_cast<size_t>(rows_ - rows_unchanged) * row_bytes;
    if (screen.cells != nullptr) {
      std::memcpy(to, screen.cells + static_cast<size_t>(rows_unchanged) * row_bytes, bytes);
    } else {
      FillBlank(to, bytes / 2);
    }
  }
  cursor_column_ = screen.cursor_column;
  cursor_row_ = screen.cursor_row;
}

void Transcript::AppendScrollUp(int lines, std::string& out) {
  lines = std::clamp(lines, 0, rows_);
  if (lines == 0) return;
  if (columns_ == 0) {
    out.append(static_cast<size_t>(lines), '\n');
    return;
  }
  for (int r = 0; r < lines; ++r) AppendTranscriptLine(Row(r), columns_, out);
  MoveUp(lines);
}

void Transcript::MoveUp(int lines) {
  const size_t row_bytes = static_cast<size_t>(columns_) * 2;
  const size_t kept_bytes = static_cast<size_t>(rows_ - lines) * row_bytes;
  if (first_ + lines + rows_ > 2 * rows_) {
    // The window has run out: the rows that stay go back to its start.
    std::memmove(window_.data(), Row(lines), kept_bytes);
    first_ = 0;
  } else {
    first_ += lines;
  }
  FillBlank(Row(rows_ - lines), static_cast<size_t>(lines) * columns_);
}

void Transcript::AppendScrollFrom(const pc::TextScreen& before, int lines, std::string& out) {
  lines = std::clamp(lines, 0, rows_);
  const bool same_size = before.columns == columns_ && before.rows == rows_;
  const size_t row_bytes = static_cast<size_t>(columns_) * 2;
  auto before_row = [&](int r) { return before.cells + static_cast<size_t>(r) * row_bytes; };
  // The rows from the top that are the last frame's: all, or all but the bottom one, where
  // AppendPresent would find no move either (the bottom row kept, or holding something).
  int rows_unchanged = 0;
  if (same_size && before.cells != nullptr && columns_ > 0 && lines > 0) {
    if (before.rows_as_last_frame >= rows_) {
      rows_unchanged = rows_;
    } else if (before.rows_as_last_frame >= rows_ - 1) {
      // A bottom row that holds something is taken from Before whether the last frame had it
      // or not (the copy is the same); a blank one only where the last frame had it so.
      const uint8_t* bottom = before_row(rows_ - 1);
      if (!RowIsBlank(bottom, columns_)) {
        rows_unchanged = rows_ - 1;
      } else if (RowsEqual(bottom, Row(rows_ - 1), columns_)) {
        rows_unchanged = rows_;
      }
    }
  }
  if (rows_unchanged == 0) {
    AppendPresent(before, false, out);
    AppendScrollUp(lines, out);
    return;
  }
  // The rows that leave are unchanged since the last frame: their lines come from video memory.
  for (int r = 0; r < lines; ++r) AppendTranscriptLine(before_row(r), columns_, out);
  MoveUp(lines);
  for (int r = std::max(rows_unchanged, lines); r < rows_; ++r) {
    std::memcpy(Row(r - lines), before_row(r), row_bytes);
  }
  cursor_column_ = before.cursor_column;
  cursor_row_ = before.cursor_row;
}

std::string Transcript::Finish() const {
  int end = rows_;
  auto holds_text = [&](int r) {
    const uint8_t* row = Row(r);
    for (int c = 0; c < columns_; ++c) {
      if (!IsBlankCharacter(row[c * 2])) return true;
    }
    return false;
  };
  while (end > 0 && !holds_text(end - 1)) --end;
  std::string out;
  for (int r = 0; r < end; ++r) AppendTranscriptLine(Row(r), columns_, out);
  return out;
}

namespace {
// How many cells of the row's Columns come before the blank ones at its end.
int TextLength(const uint8_t* row, int columns) {
  int length = columns;
#if defined(__SSE2__)
  // Sixteen cells at a time from the end: their characters, packed from the even bytes, each
  // compared with the three blank characters; the last cell not blank ends the text.
  const __m128i low_bytes = _mm_set1_epi16(0x00FF);
  const __m128i nul = _mm_setzero_si128();
  const __m128i blank = _mm_set1_epi8(0x20);
  const __m128i no_break = _mm_set1_epi8(static_cast<char>(0xFF));
  while (length >= 16) {
    const uint8_t* block = row + (length - 16) * 2;
    const __m128i first = _mm_loadu_si128(reinterpret_cast<const __m128i*>(block));
    const __m128i second = _mm_loadu_si128(reinterpret_cast<const __m128i*>(block + 16));
    const __m128i chars =
        _mm_packus_epi16(_mm_and_si128(first, low_bytes), _mm_and_si128(second, low_bytes));
    const __m128i blanks =
        _mm_or_si128(_mm_or_si128(_mm_cmpeq_epi8(chars, nul), _mm_cmpeq_epi8(chars, blank)),
                     _mm_cmpeq_epi8(chars, no_break));
    const unsigned text = ~static_cast<unsigned>(_mm_movemask_epi8(blanks)) & 0xFFFFu;
    if (text != 0) return length - 16 + (31 - __builtin_clz(text)) + 1;
    length -= 16;
  }
#endif
  while (length > 0 && IsBlankCharacter(row[(length - 1) * 2])) --length;
  return length;
}
}  // namespace

void AppendTranscriptLine(const uint8_t* row, int columns, std::string& out) {
  const int length = TextLength(row, columns);
  AppendCellGlyphs(row, length, out);
  out += '\n';
}

}  // namespace host
