/*
 * Implements the longer operations of a length-counted byte string whose positions start at 1.
 * Arguments out of range are clamped, ignored or answered with an empty string or 0. Shortening
 * lowers length_ and leaves the old bytes in place, so only the first length_ characters count.
 */
#include "textutil/str255.h"

#include <algorithm>
#include <cstring>

namespace textutil {

Str255 Str255::Repeat(unsigned char ch, int count) {
  Str255 s;
  count = std::clamp(count, 0, kMaxLength);
  std::memset(s.chars_, ch, static_cast<size_t>(count));
  s.length_ = static_cast<uint8_t>(count);
  return s;
}

void Str255::Truncate(int n) {
  if (n < 0) n = 0;
  if (n < length_) length_ = static_cast<uint8_t>(n);
}

void Str255::Insert(std::string_view text, int pos) {
  if (pos < 1) pos = 1;
  if (pos > length_) {
    Append(text);
    return;
  }
  // Build in a scratch copy so that Text may point into this string.
  Str255 result = Copy(1, pos - 1);
  result.Append(text);
  result.Append(Copy(pos, length_ - pos + 1));
  *this = result;
}

void Str255::Delete(int pos, int count) {
  if (pos < 1 || pos > length_ || count <= 0) return;
  int available = length_ - pos + 1;
  if (count >= available) {
    length_ = static_cast<uint8_t>(pos - 1);
    return;
  }
  // Source and target can overlap, hence memmove. Deleting 2 characters at position 2 of "abcdef"
  // moves "def" down and gives "adef".
  std::memmove(chars_ + pos - 1, chars_ + pos - 1 + count, static_cast<size_t>(available - count));
  length_ = static_cast<uint8_t>(length_ - count);
}

Str255 Str255::Copy(int pos, int count) const {
  Str255 s;
  if (pos < 1 || pos > length_ || count <= 0) return s;
  int n = std::min(count, length_ - pos + 1);
  s.Assign(std::string_view(Data() + pos - 1, static_cast<size_t>(n)));
  return s;
}

int Str255::Pos(std::string_view needle, int from) const {
  if (needle.empty() || from < 1 || from > length_) return 0;
  // The view counts from 0, so the start is shifted down and the result back up, which keeps 0
  // free for "not found".
  size_t at = View().find(needle, static_cast<size_t>(from - 1));
  return at == std::string_view::npos ? 0 : static_cast<int>(at) + 1;
}

}  // namespace textutil
