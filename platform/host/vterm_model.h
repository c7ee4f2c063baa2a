#ifndef LISTUPD_PLATFORM_HOST_VTERM_MODEL_H_
#define LISTUPD_PLATFORM_HOST_VTERM_MODEL_H_

// A terminal model for tests: libvterm fed with the bytes a presenter writes, read back cell by
// cell, with the lines it pushed to its scrollback and what it answered (cursor reports).

#include <vterm.h>

#include <string>
#include <string_view>
#include <vector>

namespace host_test {

struct ModelCell {
  char32_t character = U' ';
  bool default_foreground = true;
  bool default_background = true;
  int foreground = -1;  // palette index when not the default
  int background = -1;
  bool blink = false;
};

class VtermModel {
 public:
  VtermModel(int columns, int rows) : columns_(columns), rows_(rows) {
    vt_ = vterm_new(rows, columns);
    vterm_set_utf8(vt_, 1);
    screen_ = vterm_obtain_screen(vt_);
    callbacks_.sb_pushline = &VtermModel::PushLine;
    vterm_screen_set_callbacks(screen_, &callbacks_, this);
    vterm_screen_reset(screen_, 1);
    vterm_output_set_callback(
        vt_,
        [](const char* bytes, size_t length, void* user) {
          static_cast<VtermModel*>(user)->replies_.append(bytes, length);
        },
        this);
  }
  ~VtermModel() { vterm_free(vt_); }
  VtermModel(const VtermModel&) = delete;
  VtermModel& operator=(const VtermModel&) = delete;

  // Bytes may end inside a character: libvterm shows a character split across two of its
  // writes as two replacement glyphs, where a terminal waits for the rest, so the unfinished
  // tail of a UTF-8 sequence is kept back until the bytes that finish it come.
  void Feed(std::string_view bytes) {
    held_.append(bytes);
    size_t whole = held_.size();
    for (size_t back = 1; back <= 3 && back <= held_.size(); ++back) {
      const unsigned char c = static_cast<unsigned char>(held_[held_.size() - back]);
      if ((c & 0xc0) == 0x80) continue;  // a continuation byte: look further back
      const size_t length = c >= 0xf0 ? 4 : c >= 0xe0 ? 3 : c >= 0xc0 ? 2 : 1;
      if (length > back) whole = held_.size() - back;
      break;
    }
    vterm_input_write(vt_, held_.data(), whole);
    held_.erase(0, whole);
  }
  // The terminal takes a new size, as a window does when it is resized.
  void Resize(int columns, int rows) {
    columns_ = columns;
    rows_ = rows;
    vterm_set_size(vt_, rows, columns);
  }
  // What the terminal answered to the bytes fed (cursor-position reports), taken once.
  std::string TakeReplies() {
    std::string replies;
    replies.swap(replies_);
    return replies;
  }

  ModelCell Cell(int row, int column) const {
    VTermScreenCell cell{};
    vterm_screen_get_cell(screen_, VTermPos{row, column}, &cell);
    ModelCell out;
    out.character = cell.chars[0] == 0 ? U' ' : static_cast<char32_t>(cell.chars[0]);
    out.default_foreground = VTERM_COLOR_IS_DEFAULT_FG(&cell.fg);
    out.default_background = VTERM_COLOR_IS_DEFAULT_BG(&cell.bg);
    if (!out.default_foreground && VTERM_COLOR_IS_INDEXED(&cell.fg)) {
      out.foreground = cell.fg.indexed.idx;
    }
    if (!out.default_background && VTERM_COLOR_IS_INDEXED(&cell.bg)) {
      out.background = cell.bg.indexed.idx;
    }
    out.blink = cell.attrs.blink != 0;
    return out;
  }

  // Row's characters, trailing blanks dropped, in UTF-8.
  std::string RowText(int row) const {
    std::u32string text;
    for (int c = 0; c < columns_; ++c) text += Cell(row, c).character;
    return Utf8(text);
  }

  void Cursor(int* row, int* column) const {
    VTermPos pos{};
    vterm_state_get_cursorpos(vterm_obtain_state(vt_), &pos);
    *row = pos.row;
    *column = pos.col;
  }

  // The lines that left the top of the screen, oldest first, trailing blanks dropped.
  const std::vector<std::string>& scrollback() const { return scrollback_; }
  int columns() const { return columns_; }
  int rows() const { return rows_; }

  static std::string Utf8(std::u32string text) {
    while (!text.empty() && text.back() == U' ') text.pop_back();
    std::string out;
    for (char32_t code : text) {
      if (code < 0x80) {
        out += static_cast<char>(code);
      } else if (code < 0x800) {
        out += static_cast<char>(0xC0 | (code >> 6));
        out += static_cast<char>(0x80 | (code & 0x3F));
      } else {
        out += static_cast<char>(0xE0 | (code >> 12));
        out += static_cast<char>(0x80 | ((code >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (code & 0x3F));
      }
    }
    return out;
  }

 private:
  static int PushLine(int columns, const VTermScreenCell* cells, void* user) {
    std::u32string text;
    for (int c = 0; c < columns; ++c) {
      text += cells[c].chars[0] == 0 ? U' ' : static_cast<char32_t>(cells[c].chars[0]);
    }
    static_cast<VtermModel*>(user)->scrollback_.push_back(Utf8(text));
    return 1;
  }

  int columns_;
  int rows_;
  std::string held_;  // the start of a character whose last bytes have not come yet
  VTerm* vt_ = nullptr;
  VTermScreen* screen_ = nullptr;
  VTermScreenCallbacks callbacks_{};
  std::vector<std::string> scrollback_;
  std::string replies_;
};

}  // namespace host_test

#endif  // LISTUPD_PLATFORM_HOST_VTERM_MODEL_H_
