// The presenter: the fuzzer's bytes choose a terminal (size, where the screen starts on it,
// colours or none), a first screen of cells and attributes, and a second one made from it (the
// same or another size, scrolled or not, cells changed), each with its cursor. Both frames are
// composed and fed to libvterm. Every frame must be valid UTF-8 without C1 characters, hold no
// control bytes but CR, LF and the presenter's own sequences (cursor moves, SGR, erase), and
// end in the default rendition; and the terminal must then show each screen: every cell of
// it that is on the terminal with its glyph, colours and blink, the cursor where the screen's
// cursor is.

#include <algorithm>
#include <string>
#include <vector>

#include "fuzz_support.h"
#include "platform/host/cp437.h"
#include "platform/host/frame.h"
#include "platform/host/screen_image.h"
#include "platform/host/vterm_model.h"

namespace {

using host::ScreenImage;
using host_test::ModelCell;
using host_test::VtermModel;

constexpr int kAnsiColor[8] = {0, 4, 2, 6, 1, 5, 3, 7};

// Checks that Bytes are UTF-8 text with CR, LF and the presenter's escape sequences only, and
// that the last rendition set is the default one.
void CheckFrameBytes(const std::string& bytes, const std::string& context) {
  const auto detail = [&](size_t at) {
    return "at byte " + std::to_string(at) + " of \"" + fuzz::Printable(bytes) + "\"" + context;
  };
  bool default_rendition = true;
  size_t i = 0;
  while (i < bytes.size()) {
    const unsigned char c = static_cast<unsigned char>(bytes[i]);
    if (c == 0x1B) {
      FUZZ_CHECK(i + 1 < bytes.size() && bytes[i + 1] == '[',
                 "an escape that is no CSI " + detail(i));
      size_t end = i + 2;
      while (end < bytes.size() && ((bytes[end] >= '0' && bytes[end] <= '9') || bytes[end] == ';'))
        ++end;
      FUZZ_CHECK(end < bytes.size(), "a sequence cut short " + detail(i));
      const char final = bytes[end];
      FUZZ_CHECK(std::string_view("ABCDHmJK").find(final) != std::string_view::npos,
                 "a sequence the presenter does not send " + detail(i));
      if (final == 'm') default_rendition = bytes.compare(i, end + 1 - i, "\x1b[0m") == 0;
      i = end + 1;
      continue;
    }
    if (c < 0x80) {
      FUZZ_CHECK(c >= 0x20 ? c != 0x7F : (c == '\r' || c == '\n'), "a control byte " + detail(i));
      ++i;
      continue;
    }
    size_t length = c >= 0xF0 ? 4 : c >= 0xE0 ? 3 : c >= 0xC2 ? 2 : 0;
    FUZZ_CHECK(length != 0 && c <= 0xF4 && i + length <= bytes.size(), "bad UTF-8 " + detail(i));
    char32_t code = c & (0x7F >> length);
    for (size_t k = 1; k < length; ++k) {
      const unsigned char next = static_cast<unsigned char>(bytes[i + k]);
      FUZZ_CHECK((next & 0xC0) == 0x80, "bad UTF-8 " + detail(i));
      code = (code << 6) | (next & 0x3F);
    }
    const char32_t lowest[5] = {0, 0, 0x80, 0x800, 0x10000};
    FUZZ_CHECK(code >= lowest[length] && code <= 0x10FFFF && !(code >= 0xD800 && code <= 0xDFFF),
               "bad UTF-8 " + detail(i));
    FUZZ_CHECK(code >= 0xA0, "a C1 control " + detail(i));
    i += length;
  }
  FUZZ_CHECK(default_rendition, "the frame does not end in the default rendition" + context);
}

// How a cell of Attribute shows on the terminal.
ModelCell Expected(uint8_t character, uint8_t attribute, bool color) {
  ModelCell cell;
  cell.character = host::Cp437Glyph(character);
  cell.blink = (attribute & 0x80) != 0;
  if (!color) return cell;
  const int foreground = attribute & 0x07, background = (attribute >> 4) & 0x07;
  if (attribute & 0x08) {
    cell.default_foreground = false;
    cell.foreground = 8 + kAnsiColor[foreground];
  } else if (foreground != 7 || background != 0) {
    cell.default_foreground = false;
    cell.foreground = kAnsiColor[foreground];
  }
  if (background != 0) {
    cell.default_background = false;
    cell.background = kAnsiColor[background];
  }
  return cell;
}

// blank_unknown: the screen changed its size, after which the presenter takes the terminal to
// be blank; blank cells of the new screen then show whatever the terminal had there.
void CheckShows(const VtermModel& model, const host::FrameState& state, const ScreenImage& screen,
                bool blank_unknown, const std::string& context) {
  for (int r = 0; r < screen.rows; ++r) {
    const int row = state.top_row + r;
    if (row < 0 || row >= model.rows()) continue;
    for (int c = 0; c < std::min(screen.columns, model.columns()); ++c) {
      if (blank_unknown && screen.Row(r)[c * 2] == host::kBlankCharacter &&
          screen.Row(r)[c * 2 + 1] == host::kDefaultAttribute) {
        continue;
      }
      const ModelCell want = Expected(screen.Row(r)[c * 2], screen.Row(r)[c * 2 + 1], state.color);
      const ModelCell got = model.Cell(row, c);
      const std::string where = "screen row " + std::to_string(r) + " column " + std::to_string(c) +
                                " (character " + std::to_string(screen.Row(r)[c * 2]) +
                                ", attribute " + std::to_string(screen.Row(r)[c * 2 + 1]) + ")" +
                                context;
      FUZZ_CHECK(
          got.character == want.character,
          "shows U+" + std::to_string(static_cast<uint32_t>(got.character)) + " at " + where);
      FUZZ_CHECK(got.default_foreground == want.default_foreground &&
                     got.foreground == want.foreground &&
                     got.default_background == want.default_background &&
                     got.background == want.background && got.blink == want.blink,
                 "shows colours fg " + std::to_string(got.foreground) + " bg " +
                     std::to_string(got.background) + " blink " + std::to_string(got.blink) +
                     " at " + where);
    }
  }
  int row = 0, column = 0;
  model.Cursor(&row, &column);
  const int want_row = std::clamp(state.top_row + screen.cursor_row, 0, model.rows() - 1);
  const int want_column = std::clamp(screen.cursor_column, 0, model.columns() - 1);
  FUZZ_CHECK(row == want_row && column == want_column,
             "cursor at " + std::to_string(row) + "," + std::to_string(column) + ", expected " +
                 std::to_string(want_row) + "," + std::to_string(want_column) + context);
}

std::string Describe(const host::FrameState& terminal, const ScreenImage& a, const ScreenImage& b) {
  return "\nterminal " + std::to_string(terminal.terminal_columns) + "x" +
         std::to_string(terminal.terminal_rows) + " screen row 0 on row " +
         std::to_string(terminal.top_row) + (terminal.color ? " in colour" : " without colour") +
         "; first screen " + std::to_string(a.columns) + "x" + std::to_string(a.rows) +
         ", second " + std::to_string(b.columns) + "x" + std::to_string(b.rows);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  fuzz::Input input(data, size);
  const int columns = input.Range(2, 40);
  const int rows = input.Range(2, 12);
  const uint8_t flags = input.Byte();
  const bool color = (flags & 1) == 0;
  const bool scroll_expected = (flags & 2) != 0;
  const int origin_row = input.Range(0, rows - 1);
  const int origin_column = input.Range(0, columns - 1);

  // The first screen: the terminal's size or another one, its cells from the bytes.
  ScreenImage first = (flags & 4) ? ScreenImage::Blank(input.Range(1, 44), input.Range(1, 14))
                                  : ScreenImage::Blank(columns, rows);
  for (uint8_t& byte : first.cells) {
    if (input.Empty()) break;
    byte = input.Byte();
  }
  first.cursor_row = input.Range(0, first.rows - 1);
  first.cursor_column = input.Range(0, first.columns - 1);

  // The second screen: the first one moved up by some rows (or a new size), then changed here
  // and there.
  ScreenImage second = first;
  if (flags & 8) {
    second = ScreenImage::Blank(input.Range(1, 44), input.Range(1, 14));
  } else {
    second.ScrollUp(input.Range(0, first.rows));
  }
  const int changes = input.Range(0, 16);
  for (int i = 0; i < changes && !input.Empty(); ++i) {
    uint8_t* cell =
        second.Row(input.Range(0, second.rows - 1)) + 2 * input.Range(0, second.columns - 1);
    cell[0] = input.Byte();
    cell[1] = input.Byte();
  }
  second.cursor_row = input.Range(0, second.rows - 1);
  second.cursor_column = input.Range(0, second.columns - 1);

  VtermModel model(columns, rows);
  model.Feed("\x1b[" + std::to_string(origin_row + 1) + ";" + std::to_string(origin_column + 1) +
             "H");
  host::FrameState state =
      host::FrameState::Start(columns, rows, origin_row, origin_column,
                              ScreenImage::Blank(first.columns, first.rows), color);
  const std::string context = Describe(state, first, second);

  host::Frame frame = host::ComposeFrame(std::move(state), first.View(), false);
  CheckFrameBytes(frame.bytes, "\nfirst frame" + context);
  model.Feed(frame.bytes);
  CheckShows(model, frame.state, first, false, "\nafter the first frame" + context);

  frame = host::ComposeFrame(std::move(frame.state), second.View(), scroll_expected);
  CheckFrameBytes(frame.bytes, "\nsecond frame" + context);
  model.Feed(frame.bytes);
  const bool resized = second.columns != first.columns || second.rows != first.rows;
  CheckShows(model, frame.state, second, resized, "\nafter the second frame" + context);
  return 0;
}
