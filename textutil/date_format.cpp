#include "textutil/date_format.h"

#include <iterator>

#include "textutil/string_util.h"

namespace textutil {
namespace {

// Widths of the written fields, and the year that a packed DOS date counts from.
constexpr int kFieldWidth = 2;
constexpr int kYearWidth = 4;
constexpr uint16_t kPackedBaseYear = 1980;

// Writes Text over Result from position Pos on; characters beyond the end are dropped.
void Overwrite(Str255& result, int pos, const Str255& text) {
  for (int i = 0; i < text.Length(); ++i) result.Set(pos + i, text.At(i + 1));
}

// AlignRight(IntToStr(Value), Fill, Width), written in place: a number of more digits than
// Width gives its first Width digits.
Str255 Field(uint16_t value, unsigned char fill, uint8_t width) {
  char digits[5];
  int count = 0;
  do {
    digits[count++] = static_cast<char>('0' + value % 10);
    value = static_cast<uint16_t>(value / 10);
  } while (value != 0);
  Str255 field;
  for (int i = count; i < width; ++i) field.Append(fill);
  while (count > 0 && field.Length() < width)
    field.Append(static_cast<unsigned char>(digits[--count]));
  return field;
}

// The tokens of a mask, in the order they are written.
constexpr const char* kTokens[] = {"DD", "YY", "MM", "HH", "SS", "II", "NNN"};

// The text written for kTokens[Token]; Four_digit_year: the upper-cased mask holds "YYYY".
Str255 TokenText(int token, const DateTimeRec& dt, bool four_digit_year) {
  switch (token) {
    case 0:
      return Field(dt.Day, '0', kFieldWidth);
    case 1: {
      const Str255 year = Field(dt.Year, '0', kYearWidth);
      return four_digit_year ? year : year.Copy(3, 2);
    }
    case 2:
      return Field(dt.Month, '0', kFieldWidth);
    case 3:
      return Field(dt.Hour, ' ', kFieldWidth);
    case 4:
      return Field(dt.Sec, '0', kFieldWidth);
    case 5:
      return Field(dt.Min, '0', kFieldWidth);
    default:
      return MonthAbbrev(dt.Month);
  }
}

}  // namespace

DateTimeRec UnpackDateTime(PackedDateTime packed) {
  DateTimeRec dt;
  dt.Sec = static_cast<uint16_t>((packed & 0x1F) * 2);
  dt.Min = static_cast<uint16_t>((packed >> 5) & 0x3F);
  dt.Hour = static_cast<uint16_t>((packed >> 11) & 0x1F);
  dt.Day = static_cast<uint16_t>((packed >> 16) & 0x1F);
  dt.Month = static_cast<uint16_t>((packed >> 21) & 0x0F);
  dt.Year = static_cast<uint16_t>(((packed >> 25) & 0x7F) + kPackedBaseYear);
  return dt;
}

// Tokens are looked for in the upper-cased mask, which is never changed, and written into a copy
// of the mask: text written for one token is never taken for another, only the first occurrence
// of each token is replaced, and the result keeps the mask's length and its own case elsewhere.
// Tokens are handled in a fixed order, so a later one overwrites an earlier one where the 4-digit
// year, written at the first "YY", reaches over it.
Str255 FormatDateTime(const DateTimeRec& dt, Str255 mask) {
  // Where each token stands depends on the mask only: worked out again when the mask differs
  // from the one before (a list is written with one mask throughout).
  struct Layout {
    Str255 mask;
    Str255 key;
    int positions[std::size(kTokens)] = {};
    bool four_digit_year = false;
    bool valid = false;
  };
  thread_local Layout layout;
  if (!layout.valid || !(layout.mask == mask)) {
    layout.mask = mask;
    layout.key = UpperCase(mask);
    for (size_t token = 0; token < std::size(kTokens); ++token) {
      layout.positions[token] = layout.key.Pos(kTokens[token]);
    }
    layout.four_digit_year = layout.key.Pos("YYYY") != 0;
    layout.valid = true;
  }
  Str255 result = mask;

  // The text of a token is made only when the mask holds it.
  for (size_t token = 0; token < std::size(kTokens); ++token) {
    const int pos = layout.positions[token];
    if (pos != 0)
      Overwrite(result, pos, TokenText(static_cast<int>(token), dt, layout.four_digit_year));
  }
  return result;
}

Str255 MonthAbbrev(uint16_t month) {
  static constexpr const char* kNames[] = {"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                                           "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};
  if (month < 1 || month > 12) return "???";
  return kNames[month - 1];
}

}  // namespace textutil
