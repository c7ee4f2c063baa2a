#include "platform/host/frame.h"

#include <algorithm>
#include <charconv>
#include <utility>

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

// Writes the shortest of an absolute move and a relative one that take the cursor from where
// State has it to (row, column), and records the new position.
void MoveTo(FrameState& state, int row, int column, std::string& out) {
  if (state.cursor_known && state.cursor_row == row && state.cursor_column == column) return;
  // ESC [ row [; column] H
  const size_t absolute_size =
      3 + DecimalDigits(row + 1) + (column > 0 ? 1 + DecimalDigits(column + 1) : 0);
  std::string relative;
  if (state.cursor_known) {
    int from_column = state.cursor_column;
    const int rows_down = row - state.cursor_row;
    if (rows_down == 1 && column == 0) {
      relative = "\r\n";  // the cursor is above the bottom row, so this never scrolls
      from_column = 0;
    } else if (rows_down != 0) {
      relative = "\x1b[";
      if (rows_down != 1 && rows_down != -1)
        AppendNumber(rows_down > 0 ? rows_down : -rows_down, relative);
      relative += rows_down > 0 ? 'B' : 'A';
    }
    if (column == 0 && from_column != 0) {
      relative += '\r';
    } else if (column != from_column) {
      const int right = column - from_column;
      relative += "\x1b[";
      if (right != 1 && right != -1) AppendNumber(right > 0 ? right : -right, relative);
      relative += right > 0 ? 'C' : 'D';
    }
  }
  if (state.cursor_known && relative.size() <= absolute_size) {
    out += relative;
  } else {
    out += "\x1b[";
    AppendNumber(row + 1, out);
    if (column > 0) {
      out += ';';
      AppendNumber(column + 1, out);
    }
    out += 'H';
  }
  state.cursor_row = row;
  state.cursor_column = column;
  state.cursor_known = true;
}

// Sets the rendition for Attribute when it differs from the current one.
void SetRendition(const std::string& parameters, std::string& current, std::string& out) {
  if (parameters == current) return;
  out += parameters.empty() ? "\x1b[0m" : "\x1b[0;" + parameters + "m";
  current = parameters;
}

// Line feeds on the terminal's bottom row: each moves what the terminal shows up by one row,
// its top row going to the scrollback.
void AppendLineFeeds(FrameState& state, int line_feeds, std::string& out) {
  if (line_feeds <= 0) return;
  MoveTo(state, state.terminal_rows - 1, 0, out);
  out.append(static_cast<size_t>(line_feeds), '\n');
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

Frame ComposeFrame(FrameState last, const pc::TextScreen& next, bool scroll_expected) {
  Frame frame{std::string(), std::move(last)};
  FrameState& state = frame.state;
  std::string& out = frame.bytes;
  const int bottom = state.terminal_rows - 1;
  const int columns = next.columns;
  const int rows = next.rows;
  const ScreenImage blank_screen =
      next.cells == nullptr ? ScreenImage::Blank(columns, rows) : ScreenImage();
  const uint8_t* next_cells = next.cells != nullptr ? next.cells : blank_screen.cells.data();
  auto next_row = [&](int r) { return next_cells + static_cast<size_t>(r) * columns * 2; };

  int moved_rows = 0;
  if (columns != state.shown.columns || rows != state.shown.rows) {
    // A new screen size: nothing of the old picture is known to stay in place.
    state.shown = ScreenImage::Blank(columns, rows);
  } else {
    moved_rows = DetectScroll(state.shown, next, scroll_expected);
  }
  state.shown.ScrollUp(moved_rows);

  // The lowest row that has to be visible: the cursor's, or the lowest that changes.
  int lowest = std::clamp(next.cursor_row, 0, std::max(rows - 1, 0));
  for (int r = rows - 1; r > lowest; --r) {
    if (!RowsEqual(next_row(r), state.shown.Row(r), columns)) {
      lowest = r;
      break;
    }
  }
  const int revealed_rows = std::max(0, state.top_row + lowest - bottom);
  AppendLineFeeds(state, moved_rows + revealed_rows, out);
  state.top_row -= revealed_rows;

  std::string rendition;  // every frame starts in the default rendition
  // The parameters of the last attribute drawn: neighbouring cells mostly share one.
  int parameters_attribute = -1;
  std::string parameters;
  const int drawn_columns = std::min(columns, state.terminal_columns);
  for (int r = 0; r < rows; ++r) {
    const uint8_t* want = next_row(r);
    uint8_t* have = state.shown.Row(r);
    if (RowsEqual(want, have, columns)) continue;
    const int terminal_row = state.top_row + r;
    if (terminal_row >= 0 && terminal_row <= bottom) {
      for (int c = 0; c < drawn_columns; ++c) {
        if (want[c * 2] == have[c * 2] && want[c * 2 + 1] == have[c * 2 + 1]) continue;
        MoveTo(state, terminal_row, c, out);
        if (want[c * 2 + 1] != parameters_attribute) {
          parameters_attribute = want[c * 2 + 1];
          parameters = SgrParameters(want[c * 2 + 1], state.color);
        }
        SetRendition(parameters, rendition, out);
        out += Cp437Utf8(want[c * 2]);
        if (++state.cursor_column >= state.terminal_columns) state.cursor_known = false;
      }
    }
    std::copy(want, want + state.shown.RowBytes(), have);
  }
  SetRendition(std::string(), rendition, out);

  state.shown.cursor_row = next.cursor_row;
  state.shown.cursor_column = next.cursor_column;
  const int cursor_row = std::clamp(state.top_row + next.cursor_row, 0, bottom);
  const int cursor_column = std::clamp(next.cursor_column, 0, state.terminal_columns - 1);
  MoveTo(state, cursor_row, cursor_column, out);
  return frame;
}

Frame ComposeScroll(FrameState last, int lines) {
  Frame frame{std::string(), std::move(last)};
  if (lines <= 0) return frame;
  frame.state.shown.ScrollUp(lines);
  AppendLineFeeds(frame.state, lines, frame.bytes);
  return frame;
}

}  // namespace host
