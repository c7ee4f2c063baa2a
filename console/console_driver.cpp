#include "console/console_driver.h"

#include "console/console_state.h"
#include "console/keyboard.h"
#include "console/screen.h"
#include "console/video_access.h"
#include "platform/rtl/console_library.h"

namespace console {

namespace {

constexpr char kBlank = ' ';
constexpr uint8_t kBackspace = 0x08;
constexpr uint8_t kCtrlA = 0x01;
constexpr uint8_t kCtrlD = 0x04;
constexpr uint8_t kCtrlF = 0x06;
constexpr uint8_t kCtrlS = 0x13;
constexpr uint8_t kCtrlZ = 0x1A;
constexpr uint8_t kEscape = 0x1B;
constexpr uint8_t kDelete = 0x7F;
constexpr uint8_t kCarriageReturn = 0x0D;
constexpr uint8_t kLineFeed = 0x0A;
constexpr uint8_t kFirstPrintable = 0x20;
// Room a finished line needs after its characters: carriage return and line feed.
constexpr uint16_t kLineEndBytes = 2;

// The line being edited: the record's buffer, the cursor into it and how far the previous line
// (the recall template) or the typing reaches.
struct LineEdit {
  char* buffer;
  uint16_t pos;
  uint16_t known;

  void EraseOne() {
    if (pos == 0) return;
    PutChar(kBackspace);
    PutChar(kBlank);
    PutChar(kBackspace);
    pos--;
  }
  void EraseAll() {
    while (pos > 0) EraseOne();
  }
  // Recall copies from what the buffer still holds of the previous line, up to its first
  // control character; it is not held to InputLimit.
  bool RecallOne() {
    if (pos >= known) return false;
    uint8_t c = static_cast<uint8_t>(buffer[pos]);
    if (c < kFirstPrintable) return false;
    PutChar(c);
    pos++;
    return true;
  }
  void RecallRest() {
    while (RecallOne()) {
    }
  }
};

}  // namespace

void AttachConsole(rtl::TextRec& f) {
  f.open_func = ConsoleOpen;
  f.mode = rtl::kModeClosed;
  f.name[0] = '\0';
  f.buf_ptr = f.buffer;
  f.buf_size = rtl::kTextBufferSize;
  InputLimit = 126;
}

uint16_t ConsoleOpen(rtl::TextRec& f) {
  if (f.mode == rtl::kModeInput) {
    f.inout_func = ConsoleReadLine;
    f.flush_func = ConsoleIgnore;
  } else {
    f.mode = rtl::kModeOutput;
    f.inout_func = ConsoleWrite;
    f.flush_func = ConsoleWrite;
  }
  f.close_func = ConsoleIgnore;
  return 0;
}

uint16_t ConsoleIgnore(rtl::TextRec&) {
  return 0;
}

uint16_t ConsoleWrite(rtl::TextRec& f) {
  uint16_t count = f.buf_pos;
  if (count != 0) {
    f.buf_pos = 0;
    Settings().FillChar = kBlank;
    // The buffer path is the direct path, taken exactly when the cells are stored directly.
    if (video::DirectCells()) {
      PutBuffer(f.buf_ptr, count);
    } else {
      for (uint16_t i = 0; i < count; i++) PutChar(static_cast<uint8_t>(f.buf_ptr[i]));
    }
  }
  PollBreak();
  return 0;
}

uint16_t ConsoleReadLine(rtl::TextRec& f) {
  const uint16_t max = static_cast<uint16_t>(f.buf_size - kLineEndBytes);
  if (InputLimit == 0 || InputLimit > max) InputLimit = max;
  LineEdit line{f.buf_ptr, 0, f.buf_pos};
  bool finished = false;
  while (!finished) {
    // The second half of an extended key is dropped: such keys mean nothing here.
    PendingScanCode() = 0;
    uint8_t c = GetKey();
    switch (c) {
      case kBackspace:
      case kCtrlS:
        line.EraseOne();
        break;
      case kEscape:
      case kDelete:
      case kCtrlA:
        line.EraseAll();
        break;
      case kCtrlD:
        line.RecallOne();
        break;
      case kCtrlF:
        line.RecallRest();
        break;
      case kCtrlZ:
        if (rtl::Console().CtrlZIsEof != 0) {
          line.buffer[line.pos++] = static_cast<char>(kCtrlZ);
          finished = true;
        }
        break;
      case kCarriageReturn:
        PutChar(kCarriageReturn);
        PutChar(kLineFeed);
        line.buffer[line.pos++] = static_cast<char>(kCarriageReturn);
        line.buffer[line.pos++] = static_cast<char>(kLineFeed);
        finished = true;
        break;
      default:
        if (c < kFirstPrintable || line.pos >= InputLimit) break;
        line.buffer[line.pos++] = static_cast<char>(c);
        PutChar(c);
        if (line.pos > line.known) line.known = line.pos;
        break;
    }
  }
  InputLimit = max;
  f.buf_pos = 0;
  f.buf_end = line.pos;
  return 0;
}

}  // namespace console
