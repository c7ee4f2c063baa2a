// Dates: the fuzzer's bytes are a layout number (0 to 7, so the layouts that are never passed
// are tried too) and a date text of any bytes. IsValidDate must agree with the calendar on the
// day, month and year it reads; the rebuilt form has the fixed length of its layout and
// rebuilding it again changes nothing; a text with separators is as valid as its rebuilt form;
// a text of digits only is read by place, missing digits repeating the last one.

#include <string>

#include "fuzz_support.h"
#include "textutil/date_valid.h"
#include "textutil/str255.h"

// The program's libraries, as this target uses them.
using namespace textutil;

namespace {

bool IsDigit(unsigned char c) {
  return c >= '0' && c <= '9';
}

// The length of the rebuilt form of each layout: its fields and the "\" between them.
int NormalizedLength(uint8_t layout) {
  switch (layout) {
    case 1:
    case 5:
      return 8;  // 2, 2, 2
    case 2:
    case 6:
      return 10;  // 2, 2, 4
    case 3:
      return 5;  // 2, 2
    case 4:
      return 7;  // 2, 4
    default:
      return 0;
  }
}

bool IsLeapYear(unsigned year) {
  return year % 4 == 0 && year != 1900;
}

bool IsCalendarDate(unsigned day, unsigned month, unsigned year) {
  static constexpr unsigned kDays[13] = {0, 31, 29, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
  if (month < 1 || month > 12 || day < 1 || year < 1900 || year > 2078) return false;
  if (month == 2 && day == 29) return IsLeapYear(year);
  return day <= kDays[month];
}

unsigned Century(unsigned y) {
  if (y < 78) return y + 2000;
  if (y < 1000) return y + 1900;
  return y;
}

// Digits only, read by place: the N-th digit, or the last one where the text has fewer.
unsigned Field(const std::string& digits, int first, int count) {
  unsigned value = 0;
  for (int n = first; n < first + count; ++n) {
    const size_t i = std::min<size_t>(static_cast<size_t>(n - 1), digits.size() - 1);
    value = value * 10 + static_cast<unsigned>(digits[i] - '0');
  }
  return value;
}

bool DigitsDateValid(const std::string& digits, uint8_t layout) {
  switch (layout) {
    case 1:
      return IsCalendarDate(Field(digits, 3, 2), Field(digits, 1, 2), Century(Field(digits, 5, 2)));
    case 2:
      return IsCalendarDate(Field(digits, 3, 2), Field(digits, 1, 2), Century(Field(digits, 5, 4)));
    case 3:
      return IsCalendarDate(1, Field(digits, 1, 2), Century(Field(digits, 3, 2)));
    case 4:
      return IsCalendarDate(1, Field(digits, 1, 2), Century(Field(digits, 3, 4)));
    case 5:
      return IsCalendarDate(Field(digits, 1, 2), Field(digits, 3, 2), Century(Field(digits, 5, 2)));
    case 6:
      return IsCalendarDate(Field(digits, 1, 2), Field(digits, 3, 2), Century(Field(digits, 5, 4)));
    default:
      return false;
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  fuzz::Input input(data, size);
  const uint8_t layout = input.Byte() % 8;
  const Str255 text(input.Take(Str255::kMaxLength));
  const auto detail = [&] {
    return "layout " + std::to_string(layout) + ", text \"" + fuzz::Printable(text.View()) + "\"";
  };

  const bool valid = IsValidDate(text, layout);
  const uint16_t day = layout == 3 || layout == 4 ? 1 : DateDay(text, layout);
  const uint16_t month = DateMonth(text, layout);
  const uint16_t year = DateYear(text, layout);
  FUZZ_CHECK(valid == IsCalendarDate(day, month, year),
             "valid " + std::to_string(valid) + " for day " + std::to_string(day) + ", month " +
                 std::to_string(month) + ", year " + std::to_string(year) + "; " + detail());
  if (layout < 1 || layout > 6) FUZZ_CHECK(!valid, detail());

  bool digits_only = true;
  for (int i = 1; i <= text.Length(); ++i) digits_only = digits_only && IsDigit(text.At(i));

  const Str255 rebuilt = NormalizeDate(text, layout);
  FUZZ_CHECK(rebuilt.Length() == NormalizedLength(layout),
             "rebuilt \"" + fuzz::Printable(rebuilt.View()) + "\"; " + detail());
  if (layout >= 1 && layout <= 6) {
    FUZZ_CHECK(NormalizeDate(rebuilt, layout) == rebuilt,
               "rebuilt \"" + fuzz::Printable(rebuilt.View()) + "\" rebuilds to \"" +
                   fuzz::Printable(NormalizeDate(rebuilt, layout).View()) + "\"; " + detail());
    if (!digits_only) {
      FUZZ_CHECK(IsValidDate(rebuilt, layout) == valid,
                 "rebuilt \"" + fuzz::Printable(rebuilt.View()) + "\"; " + detail());
    }
  }
  if (digits_only && !text.Empty()) {
    FUZZ_CHECK(valid == DigitsDateValid(text.ToString(), layout), detail());
  }
  if (text.Empty()) FUZZ_CHECK(!valid, detail());
  return 0;
}
