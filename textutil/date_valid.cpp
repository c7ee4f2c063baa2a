#include "textutil/date_valid.h"

#include "textutil/string_util.h"

namespace textutil {
namespace {

constexpr unsigned char kFieldSeparator = '\\';
constexpr int kMaxThirdFieldChars = 4;
constexpr uint16_t kFirstYear = 1900;
constexpr uint16_t kLastYear = 2078;

bool IsDigit(unsigned char ch) {
  return ch >= '0' && ch <= '9';
}

// Position of the first non-digit of S, or Length(S) + 1 when there is none.
int FirstNonDigit(const Str255& s) {
  int p = 1;
  while (p <= s.Length() && IsDigit(s.At(p))) ++p;
  return p;
}

// Where a layout keeps its fields, as digit numbers of the first digit (0: not in the text)
// and the number of digits of the year.
struct LayoutPlaces {
  int day_digit;
  int month_digit;
  int year_digit;
  int year_digits;
};

bool KnownLayout(uint8_t layout) {
  return layout >= 1 && layout <= 6;
}

LayoutPlaces PlacesOf(uint8_t layout) {
  switch (layout) {
    case 1:
      return {3, 1, 5, 2};
    case 2:
      return {3, 1, 5, 4};
    case 3:
      return {0, 1, 3, 2};
    case 4:
      return {0, 1, 3, 4};
    case 5:
      return {1, 3, 5, 2};
    case 6:
      return {1, 3, 5, 4};
    default:
      return {0, 0, 0, 0};
  }
}

// Reads the fields of one text: a text of digits only is read where it stands; any other is
// rebuilt once (NormalizeDate) and its digits picked with NthDigit.
class FieldReader {
 public:
  FieldReader(const Str255& s, uint8_t layout) : digits_only_(IsAllDigits(s)) {
    text_ = digits_only_ ? s : NormalizeDate(s, layout);
  }

  // The text of digits First to First + Count - 1, read with NthDigit, as a number (0 when it
  // is none).
  uint16_t Read(int first_digit, int count) const {
    if (digits_only_) {
      // The N-th digit of a text of digits is its N-th character, or its last one when it is
      // shorter; an empty text gives characters 0, which make no number.
      const int length = text_.Length();
      if (length == 0) return 0;
      unsigned value = 0;
      for (int i = 0; i < count; ++i) {
        const int place = first_digit + i < length ? first_digit + i : length;
        value = value * 10 + (text_.At(place) - '0');
      }
      return static_cast<uint16_t>(value);
    }
    Str255 field;
    for (int i = 0; i < count; ++i) {
      field.Append(NthDigit(text_, static_cast<uint8_t>(first_digit + i)));
    }
    return static_cast<uint16_t>(StrToInt(field));
  }

 private:
  bool digits_only_;
  Str255 text_;
};

uint16_t ReadDay(const FieldReader& reader, const LayoutPlaces& places) {
  if (places.day_digit == 0) return 1;
  return reader.Read(places.day_digit, 2);
}

uint16_t ReadYear(const FieldReader& reader, const LayoutPlaces& places) {
  const uint16_t year = reader.Read(places.year_digit, places.year_digits);
  if (year < 78) return static_cast<uint16_t>(year + 2000);
  if (year < 1000) return static_cast<uint16_t>(year + 1900);
  return year;
}

}  // namespace

unsigned char NthDigit(Str255 s, uint8_t n) {
  if (s.Empty()) return 0;
  int count = 0;
  int p = 0;
  do {
    ++p;
    if (IsDigit(s.At(p))) ++count;
  } while (count != n && p < s.Length());
  return s.At(p);
}

void ZeroPad(Str255& x, uint8_t width) {
  x = PadLeft(x, width, '0');
}

Str255 NormalizeDate(Str255 s, uint8_t layout) {
  if (!KnownLayout(layout)) return Str255();
  const int k = FirstNonDigit(s);
  Str255 first = s.Copy(1, k - 1);
  Str255 rest = s.Copy(k + 1, s.Length() - k);
  const int m = FirstNonDigit(rest);
  Str255 second = rest.Copy(1, m - 1);
  Str255 third = rest.Copy(m + 1, kMaxThirdFieldChars);

  const LayoutPlaces places = PlacesOf(layout);
  const bool has_day = places.day_digit != 0;
  ZeroPad(first, 2);
  ZeroPad(second, has_day ? 2 : static_cast<uint8_t>(places.year_digits));
  Str255 result = first;
  result.Append(kFieldSeparator);
  result.Append(second);
  if (has_day) {
    ZeroPad(third, static_cast<uint8_t>(places.year_digits));
    result.Append(kFieldSeparator);
    result.Append(third);
  }
  return result;
}

uint16_t DateDay(Str255 s, uint8_t layout) {
  const LayoutPlaces places = PlacesOf(layout);
  if (places.day_digit == 0) return 1;
  return ReadDay(FieldReader(s, layout), places);
}

uint16_t DateMonth(Str255 s, uint8_t layout) {
  if (!KnownLayout(layout)) return 0;
  return FieldReader(s, layout).Read(PlacesOf(layout).month_digit, 2);
}

uint16_t DateYear(Str255 s, uint8_t layout) {
  if (!KnownLayout(layout)) return 0;
  return ReadYear(FieldReader(s, layout), PlacesOf(layout));
}

bool IsValidDate(const Str255& s, uint8_t layout) {
  if (!KnownLayout(layout)) return false;
  // The text is read once for all three fields.
  const LayoutPlaces places = PlacesOf(layout);
  const FieldReader reader(s, layout);
  const uint16_t day = ReadDay(reader, places);
  const uint16_t month = reader.Read(places.month_digit, 2);
  const uint16_t year = ReadYear(reader, places);
  if (day < 1 || day > 31 || month < 1 || month > 12) return false;
  if (year < kFirstYear || year > kLastYear) return false;
  switch (month) {
    case 4:
    case 6:
    case 9:
    case 11:
      return day <= 30;
    case 2: {
      const bool leap = year % 4 == 0 && year != 1900;
      return day <= 28 || (day == 29 && leap);
    }
    default:
      return true;
  }
}

}  // namespace textutil
