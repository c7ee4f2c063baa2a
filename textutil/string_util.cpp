#include "textutil/string_util.h"

#include <array>
#include <cstring>
#include <string_view>

namespace textutil {

Str255 WrapRemainder;

namespace {

constexpr unsigned char kBlank = ' ';
constexpr unsigned char kTab = '\t';
constexpr unsigned char kSemicolon = ';';
constexpr unsigned char kBackslash = '\\';

bool IsDelimiter(unsigned char ch) {
  return ch == kBlank || ch == kTab || ch == kSemicolon;
}
bool IsDigit(unsigned char ch) {
  return ch >= '0' && ch <= '9';
}
unsigned char ToUpper(unsigned char ch) {
  return ch >= 'a' && ch <= 'z' ? static_cast<unsigned char>(ch - 'a' + 'A') : ch;
}

// The value of a hexadecimal digit, or -1 for any other character.
int HexValue(unsigned char ch) {
  if (IsDigit(ch)) return ch - '0';
  ch = ToUpper(ch);
  if (ch >= 'A' && ch <= 'F') return ch - 'A' + 10;
  return -1;
}

}  // namespace

// Replaces the leftmost occurrence again and again, so that text joined where an occurrence was
// removed is found too ('aabb' without 'ab' is empty). Characters that a replacement inserted are
// marked, and an occurrence made only of marked characters is left alone: every replacement
// then consumes at least one unmarked character, so the loop ends even when Replacement
// contains Search. Nothing before the last replacement point can newly match except an
// occurrence reaching into the changed text, so each search starts Length(Search) - 1 before it.
void ReplaceAll(Str255& s, const Str255& search, const Str255& replacement) {
  const int search_len = search.Length();
  if (search_len == 0 || s.Pos(search.View()) == 0) return;
  std::array<bool, Str255::kMaxLength + 1> inserted{};  // indexed by position, from 1
  int from = 1;
  for (;;) {
    int found = 0;
    for (int p = from; p + search_len - 1 <= s.Length(); ++p) {
      if (s.View().compare(p - 1, search_len, search.View()) == 0) {
        bool any_original = false;
        for (int i = p; i < p + search_len; ++i) any_original = any_original || !inserted[i];
        if (any_original) {
          found = p;
          break;
        }
      }
    }
    if (found == 0) return;

    const int old_len = s.Length();
    s.Delete(found, search_len);
    s.Insert(replacement.View(), found);
    // Shift the marks of the characters after the occurrence to where they now stand and mark
    // the inserted text; whatever the 255-character limit cut off is gone.
    std::array<bool, Str255::kMaxLength + 1> marks{};
    for (int i = 1; i < found; ++i) marks[i] = inserted[i];
    for (int i = 0; i < replacement.Length() && found + i <= s.Length(); ++i) {
      marks[found + i] = true;
    }
    for (int i = found + search_len; i <= old_len; ++i) {
      int moved = i - search_len + replacement.Length();
      if (moved <= s.Length()) marks[moved] = inserted[i];
    }
    inserted = marks;
    from = found - (search_len - 1);
    if (from < 1) from = 1;
  }
}

Str255 PadRight(Str255 s, uint8_t width, unsigned char fill) {
  s.Truncate(width);
  s.Append(Str255::Repeat(fill, width - s.Length()));
  return s;
}

// A text longer than Width is cut on the right, as in PadRight: its first characters remain.
Str255 PadLeft(Str255 s, uint8_t width, unsigned char fill) {
  if (s.Length() > width) return s.Copy(1, width);
  Str255 result = Str255::Repeat(fill, width - s.Length());
  result.Append(s);
  return result;
}

Str255 AlignRight(Str255 s, unsigned char fill, uint8_t width) {
  return PadLeft(s, width, fill);
}
Str255 AlignLeft(Str255 s, unsigned char fill, uint8_t width) {
  return PadRight(s, width, fill);
}

Str255 UpperCase(Str255 s) {
  for (int i = 1; i <= s.Length(); ++i) s.Set(i, ToUpper(s.At(i)));
  return s;
}

Str255 StripChar(unsigned char mode, unsigned char ch, Str255 s) {
  mode = ToUpper(mode);
  const bool left = mode == 'L' || mode == 'B';
  const bool right = mode == 'R' || mode == 'B';
  if (left) {
    int n = 0;
    while (n < s.Length() && s.At(n + 1) == ch) ++n;
    s.Delete(1, n);
  }
  if (right) {
    int len = s.Length();
    while (len > 0 && s.At(len) == ch) --len;
    s.Truncate(len);
  }
  if (mode == 'A') {
    Str255 kept;
    for (int i = 1; i <= s.Length(); ++i) {
      if (s.At(i) != ch) kept.Append(s.At(i));
    }
    s = kept;
  }
  return s;
}

namespace {

// Where word N (from 1) of Text starts and ends: From is the position of a directly preceding
// ";" when there is one, else of the word's first character; To is one past its last. False
// when Text has fewer than N words.
bool FindWord(std::string_view text, unsigned n, size_t& from, size_t& to) {
  const size_t len = text.size();
  size_t p = 0;
  unsigned count = 0;
  while (p < len) {
    p = PassBlankGroups(text, p);
    while (p < len && IsDelimiter(static_cast<unsigned char>(text[p]))) ++p;
    if (p == len) break;
    size_t end = p;
    while (end < len && !IsDelimiter(static_cast<unsigned char>(text[end]))) ++end;
    if (++count == n) {
      from = p > 0 && text[p - 1] == kSemicolon ? p - 1 : p;
      to = end;
      return true;
    }
    p = end;
  }
  return false;
}

}  // namespace

size_t PassBlankGroups(std::string_view text, size_t from) {
  constexpr uint64_t kEightBlanks = 0x2020202020202020ull;
  while (from + sizeof kEightBlanks <= text.size()) {
    uint64_t group;
    std::memcpy(&group, text.data() + from, sizeof group);
    if (group != kEightBlanks) break;
    from += sizeof group;
  }
  return from;
}

Str255 ExtractWord(const Str255& s, uint16_t n) {
  size_t from = 0, to = 0;
  if (!FindWord(s.View(), n, from, to)) return Str255();
  return Str255(s.View().substr(from, to - from));
}

std::string_view WordView(const Str255& s, uint8_t n) {
  size_t from = 0, to = 0;
  if (!FindWord(s.View(), n, from, to)) return {};
  // A word of 255 characters loses its last one, as with ExtractWords.
  if (to - from == Str255::kMaxLength) --to;
  return s.View().substr(from, to - from);
}

// Words First to First + Count - 1, each followed by a blank, without the final character. The
// last word number wraps at 256 like the 8-bit values it comes from; a range that wraps below
// First is empty.
Str255 ExtractWords(uint8_t first, uint8_t count, const Str255& s) {
  const uint8_t last = static_cast<uint8_t>(first + count - 1);
  if (first > last) return Str255();
  if (count == 1) {
    // One word, and the blank after it that the final character takes away again; a word of
    // 255 characters has no room for the blank and loses its own last character instead.
    return Str255(WordView(s, first));
  }
  Str255 words;
  for (int i = first; i <= last; ++i) {
    words.Append(ExtractWord(s, static_cast<uint16_t>(i)));
    words.Append(kBlank);
  }
  words.Truncate(words.Length() - 1);
  return words;
}

// Cuts after the last blank among positions Width down to Width - 20 (or down to 1 for a
// narrow width), or after that lower bound when none of them is a blank.
size_t WrapPoint(std::string_view s, uint8_t width) {
  if (s.size() <= width) return s.size();
  if (width == 0) return 0;
  constexpr int kSearchSpan = 20;
  const int lower = width > kSearchSpan ? width - kSearchSpan : 1;
  for (int p = width; p >= lower; --p) {
    if (static_cast<unsigned char>(s[static_cast<size_t>(p - 1)]) == kBlank) {
      return static_cast<size_t>(p);
    }
  }
  return static_cast<size_t>(lower);
}

Str255 WrapText(Str255 s, uint8_t width) {
  const size_t cut = WrapPoint(s.View(), width);
  WrapRemainder = Str255(s.View().substr(cut));
  s.Truncate(static_cast<int>(cut));
  return s;
}

Str255 IntToStr(int32_t n) {
  return SizeToStr(n);
}

Str255 SizeToStr(int64_t n) {
  char text[kMaxSizeChars];
  return Str255(std::string_view(text, WriteSizeText(n, text)));
}

size_t WriteSizeText(int64_t n, char (&out)[kMaxSizeChars]) {
  // Work on the magnitude as unsigned so that the most negative value converts too. The digits
  // are written from the end of a scratch field, then moved to the front.
  uint64_t magnitude = n < 0 ? 0u - static_cast<uint64_t>(n) : static_cast<uint64_t>(n);
  char digits[kMaxSizeChars];
  size_t first = kMaxSizeChars;
  // Two digits for each division.
  while (magnitude >= 100) {
    const unsigned pair = static_cast<unsigned>(magnitude % 100);
    magnitude /= 100;
    digits[--first] = static_cast<char>('0' + pair % 10);
    digits[--first] = static_cast<char>('0' + pair / 10);
  }
  if (magnitude >= 10) {
    digits[--first] = static_cast<char>('0' + magnitude % 10);
    magnitude /= 10;
  }
  digits[--first] = static_cast<char>('0' + magnitude);
  size_t count = 0;
  if (n < 0) out[count++] = '-';
  for (size_t i = first; i < kMaxSizeChars; ++i) out[count++] = digits[i];
  return count;
}

// Accepts leading blanks, an optional sign, then decimal digits within the signed 32-bit range
// or "$" and hexadecimal digits whose value fits in 32 bits (a bit pattern, so "$FFFFFFFF" is
// -1), and nothing after them. Anything else is 0.
int32_t StrToInt(Str255 s) {
  const int len = s.Length();
  int p = 1;
  while (p <= len && s.At(p) == kBlank) ++p;
  bool negative = false;
  if (p <= len && (s.At(p) == '+' || s.At(p) == '-')) {
    negative = s.At(p) == '-';
    ++p;
  }
  uint64_t value = 0;
  if (p <= len && s.At(p) == '$') {
    ++p;
    if (p > len) return 0;
    for (; p <= len; ++p) {
      const int digit = HexValue(s.At(p));
      if (digit < 0) return 0;
      value = value * 16 + static_cast<uint64_t>(digit);
      if (value > 0xFFFFFFFFull) return 0;
    }
    const uint32_t pattern = static_cast<uint32_t>(value);
    return static_cast<int32_t>(negative ? 0u - pattern : pattern);
  }
  if (p > len) return 0;
  const uint64_t limit = negative ? 2147483648ull : 2147483647ull;
  for (; p <= len; ++p) {
    if (!IsDigit(s.At(p))) return 0;
    value = value * 10 + (s.At(p) - '0');
    if (value > limit) return 0;
  }
  return static_cast<int32_t>(negative ? -static_cast<int64_t>(value)
                                       : static_cast<int64_t>(value));
}

// A path of 255 characters has no room for the backslash and stays as it is.
void AddBackslash(Str255& path) {
  if (!path.Empty() && path.Last() != kBackslash && path.Length() < Str255::kMaxLength) {
    path.Append(kBackslash);
  }
}

Str255 WithBackslash(Str255 path) {
  AddBackslash(path);
  return path;
}

bool IsAllDigits(Str255 s) {
  for (int i = 1; i <= s.Length(); ++i) {
    if (!IsDigit(s.At(i))) return false;
  }
  return true;
}

}  // namespace textutil
