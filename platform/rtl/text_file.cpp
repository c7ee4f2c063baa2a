#include "platform/rtl/text_file.h"

#include <algorithm>
#include <cstring>

namespace rtl {

namespace {

constexpr char kCarriageReturn = '\r';
constexpr char kLineFeed = '\n';
constexpr char kEndOfFile = '\x1A';

TextRec standard_input;
TextRec standard_output;

uint16_t CallDriver(TextFunc func, TextRec& f) {
  return func != nullptr ? func(f) : 0;
}

bool IsOutput(const TextRec& f) {
  return f.mode == kModeOutput || f.mode == kModeAppend;
}

uint16_t Open(TextRec& f, TextMode mode) {
  if (f.buf_ptr == nullptr) f.buf_ptr = f.buffer;
  // The record's own buffer holds no more than its size, whatever the size field says.
  if (f.buf_ptr == f.buffer) f.buf_size = std::min(f.buf_size, kTextBufferSize);
  f.mode = mode;
  f.buf_pos = 0;
  f.buf_end = 0;
  uint16_t status = f.open_func != nullptr ? f.open_func(f) : kNoDriver;
  if (status != 0) f.mode = kModeClosed;
  return status;
}

// Puts the bytes into the output buffer, handing a full buffer to in-out. Returns false when
// in-out failed or left the buffer full, so that nothing is written beyond it.
bool PutBytes(TextRec& f, const char* text, size_t length) {
  while (length > 0) {
    if (f.buf_pos >= f.buf_size) {
      if (CallDriver(f.inout_func, f) != 0 || f.buf_pos >= f.buf_size) return false;
    }
    size_t room = f.buf_size - f.buf_pos;
    size_t n = std::min(room, length);
    std::memcpy(f.buf_ptr + f.buf_pos, text, n);
    f.buf_pos = static_cast<uint16_t>(f.buf_pos + n);
    text += n;
    length -= n;
  }
  if (f.buf_pos >= f.buf_size) {
    return CallDriver(f.inout_func, f) == 0 && f.buf_pos < f.buf_size;
  }
  return true;
}

// The next unread input byte, asking in-out for more when the buffer is used up. Returns false
// at the end of the input.
bool PeekByte(TextRec& f, char* c) {
  if (f.buf_pos >= f.buf_end) {
    // The driver refills the buffer and sets position and end itself; the consumed line stays
    // in the buffer until then (a line editor may recall it).
    if (CallDriver(f.inout_func, f) != 0) return false;
    f.buf_end = std::min(f.buf_end, f.buf_size);
    if (f.buf_pos >= f.buf_end) return false;
  }
  *c = f.buf_ptr[f.buf_pos];
  return true;
}

}  // namespace

TextRec& Input() {
  return standard_input;
}
TextRec& Output() {
  return standard_output;
}

uint16_t Reset(TextRec& f) {
  return Open(f, kModeInput);
}
uint16_t Rewrite(TextRec& f) {
  return Open(f, kModeOutput);
}
uint16_t Append(TextRec& f) {
  return Open(f, kModeAppend);
}

uint16_t Close(TextRec& f) {
  if (f.mode != kModeInput && !IsOutput(f)) return 0;
  uint16_t status = 0;
  if (IsOutput(f)) status = CallDriver(f.inout_func, f);
  uint16_t close_status = CallDriver(f.close_func, f);
  if (status == 0) status = close_status;
  f.mode = kModeClosed;
  return status;
}

void Write(TextRec& f, const char* text, size_t length) {
  if (!IsOutput(f)) return;
  PutBytes(f, text, length);
  CallDriver(f.flush_func, f);
}

void WriteLine(TextRec& f, const char* text, size_t length) {
  if (!IsOutput(f)) return;
  static constexpr char kLineEnd[] = {kCarriageReturn, kLineFeed};
  if (PutBytes(f, text, length)) PutBytes(f, kLineEnd, sizeof kLineEnd);
  CallDriver(f.flush_func, f);
}

size_t ReadLine(TextRec& f, char* line, size_t capacity) {
  if (f.mode != kModeInput) return 0;
  size_t count = 0;
  char c;
  while (PeekByte(f, &c)) {
    if (c == kEndOfFile) break;
    f.buf_pos++;
    if (c == kLineFeed) break;
    if (c == kCarriageReturn) {
      if (PeekByte(f, &c) && c == kLineFeed) f.buf_pos++;
      break;
    }
    if (count < capacity) line[count++] = c;
  }
  CallDriver(f.flush_func, f);
  return count;
}

}  // namespace rtl
