/*
 * Tests date reading from the bottom up: picking single digits, rebuilding a text into fixed-width
 * fields, reading day, month and year, and finally the verdict on the whole date. Texts of digits
 * only and texts with other characters take different paths in the reader, so the tables mix both.
 * A sweep over generated texts then compares the field functions with a plain digit-by-digit
 * reading kept in this test.
 */
#include "textutil/date_valid.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "textutil/string_util.h"

namespace textutil {
namespace {

// The search ends at the N-th digit or at the last character, whichever comes first, and returns
// the character it stopped on. For "12c" and 3 the count stays at 2 to the end, so the result is
// 'c'. Callers must therefore expect a character that is no digit.
TEST(NthDigitTest, RepeatsTheLastCharacterForMissingDigits) {
  const struct {
    const char* label;
    std::string s;
    uint8_t n;
    unsigned char expected;
  } rows[] = {
      {"digit among separators", "12.25.99", 3, '2'},
      {"last digit", "12.25.99", 6, '9'},
      {"too few digits repeat the last", "1225", 5, '5'},
      {"and again", "1225", 6, '5'},
      {"last character even when not a digit", "12c", 3, 'c'},
      {"no digits at all", "Dec", 1, 'c'},
      {"empty text", "", 1, 0},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.label);
    EXPECT_EQ(NthDigit(Str255(row.s), row.n), row.expected);
  }
}

// "Dec" shows how text without digits is split: the first field is empty, "D" is taken as the
// separator, the second field is empty before "e", and "c" is left as the third, which is padded
// to "0c". In "12.2599" the second field takes all four digits and is cut to "25", which leaves
// the third empty and filled to "00".
TEST(NormalizeDateTest, RebuildsFixedWidthFields) {
  const struct {
    const char* label;
    std::string s;
    uint8_t layout;
    std::string expected;
  } rows[] = {
      {"short fields zero-filled", "1.2.99", 1, "01\\02\\99"},
      {"4-digit year cut to its first two", "12.25.1999", 1, "12\\25\\19"},
      {"empty third field", "12.2599", 1, "12\\25\\00"},
      {"no digits", "Dec", 1, "00\\00\\0c"},
      {"3-digit year in a 4-digit layout", "12.25.150", 2, "12\\25\\0150"},
      {"third field takes any 4 characters", "1.2.ab-cde", 2, "01\\02\\ab-c"},
      {"two fields", "12/99", 3, "12\\99"},
      {"two fields, 4-digit year", "12/1999", 4, "12\\1999"},
      {"day first", "25.12.1999", 6, "25\\12\\1999"},
      {"unknown layout", "12.25.99", 7, ""},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.label);
    EXPECT_EQ(NormalizeDate(Str255(row.s), row.layout).ToString(), row.expected);
  }
  Str255 x("123");
  ZeroPad(x, 2);
  EXPECT_EQ(x.ToString(), "12");
  // ZeroPad changes its argument, so this call starts from "12" and not from "123".
  ZeroPad(x, 4);
  EXPECT_EQ(x.ToString(), "0012");
}

// Missing digits repeat the last character: "1225" in layout 1 has no fifth or sixth digit, so the
// year reads as 55 and becomes 2055. "Dec" is rebuilt to "00\00\0c", whose year characters "0c"
// are no number, so the year reads as 0 and becomes 2000.
TEST(DateFieldsTest, ReadsDayMonthAndYear) {
  const struct {
    const char* label;
    std::string s;
    uint8_t layout;
    uint16_t day, month, year;
  } rows[] = {
      {"month first", "122599", 1, 25, 12, 1999},
      {"missing digits repeat", "1225", 1, 25, 12, 2055},
      {"single digit", "1", 1, 11, 11, 2011},
      {"year 76", "010176", 1, 1, 1, 2076},
      {"year 77", "010177", 1, 1, 1, 2077},
      {"year 78", "010178", 1, 1, 1, 1978},
      {"year 00", "010100", 1, 1, 1, 2000},
      {"2-digit layout reads 2 of 4", "12251999", 1, 25, 12, 2019},
      {"4-digit year", "12251999", 2, 25, 12, 1999},
      {"3-digit year", "12.25.150", 2, 25, 12, 2050},
      {"year 999 is 19xx plus its value", "12250999", 2, 25, 12, 2899},
      {"year 1000 as written", "12251000", 2, 25, 12, 1000},
      {"day always 1", "1299", 3, 1, 12, 1999},
      {"day first", "25.12.99", 5, 25, 12, 1999},
      {"no digits read as 0", "Dec", 1, 0, 0, 2000},
      {"empty text", "", 1, 0, 0, 2000},
      {"unknown layout", "122599", 0, 1, 0, 0},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.label);
    EXPECT_EQ(DateDay(Str255(row.s), row.layout), row.day);
    EXPECT_EQ(DateMonth(Str255(row.s), row.layout), row.month);
    EXPECT_EQ(DateYear(Str255(row.s), row.layout), row.year);
  }
}

// A field as the dates were read before a text of digits was read where it stands: the text
// rebuilt unless all digits, the field's digits picked with NthDigit, the field read as a number.
uint16_t FieldByNthDigit(const Str255& s, uint8_t layout, int first_digit, int count) {
  // The same choice as in FieldReader, so the two routes part only for texts of digits, where the
  // reader computes the value from character places.
  const Str255 text = IsAllDigits(s) ? s : NormalizeDate(s, layout);
  Str255 field;
  for (int i = 0; i < count; ++i)
    field.Append(NthDigit(text, static_cast<uint8_t>(first_digit + i)));
  return static_cast<uint16_t>(StrToInt(field));
}

// The century rule written out again, so that the expected year does not come from the code under
// test: 77 gives 2077, 78 gives 1978, 999 gives 2899 and 1000 stays 1000.
uint16_t YearOf(uint16_t year) {
  if (year < 78) return static_cast<uint16_t>(year + 2000);
  if (year < 1000) return static_cast<uint16_t>(year + 1900);
  return year;
}

// Every layout over texts of digits of every length from 0 to 10, and texts with separators,
// letters and other bytes: the fields read where they stand are the fields NthDigit picks.
TEST(DateFieldsTest, DigitTextsReadAsNthDigitPicksThem) {
  struct Places {
    int day, month, year, year_digits;
  };
  // Indexed by layout - 1, and to be kept in step with PlacesOf in date_valid.cpp; day 0 marks the
  // layouts that have no day.
  const Places places[] = {{3, 1, 5, 2}, {3, 1, 5, 4}, {0, 1, 3, 2},
                           {0, 1, 3, 4}, {1, 3, 5, 2}, {1, 3, 5, 4}};
  std::vector<std::string> texts;
  const std::string digits = "0123456789";
  for (size_t length = 0; length <= 10; ++length) {
    for (size_t start = 0; start < digits.size(); start += 3) {
      std::string text;
      // Steps of 7 modulo 10 visit all ten digits before repeating, so no digit occurs twice
      // within a text. Start 0 gives 0741852963, and a read that is off by one place yields a
      // different number.
      for (size_t i = 0; i < length; ++i) text += digits[(start + i * 7) % 10];
      texts.push_back(text);
    }
  }
  // These cover a leading separator, a missing second or third field, text already in rebuilt
  // form, and bytes outside the printable range.
  for (const char* other : {"12.25.99", "1.2.99", "12/1999", "Dec", "12c", "0229x2000", "-", "9-",
                            " 1225", "12\\25\\99", "\x01\x7f\xff"}) {
    texts.emplace_back(other);
  }
  for (const std::string& text : texts) {
    const Str255 s(text);
    for (uint8_t layout = 1; layout <= 6; ++layout) {
      SCOPED_TRACE(text + " in layout " + std::to_string(layout));
      const Places& p = places[layout - 1];
      // A layout without a day must give 1 whatever the text holds, so nothing is read for it.
      const uint16_t day = p.day == 0 ? 1 : FieldByNthDigit(s, layout, p.day, 2);
      EXPECT_EQ(DateDay(s, layout), day);
      EXPECT_EQ(DateMonth(s, layout), FieldByNthDigit(s, layout, p.month, 2));
      EXPECT_EQ(DateYear(s, layout), YearOf(FieldByNthDigit(s, layout, p.year, p.year_digits)));
    }
  }
}

// The year limits are tested in layout 2 because two digits give only 1978 to 2077, which lies
// within 1900 to 2078. The leap rule treats 1900 as the one exception among years divisible by 4,
// which is enough for that range: 2000 is a leap year. Short texts can be valid through the
// repeated digit: "1" reads as 11 November 2011.
TEST(IsValidDateTest, ChecksCalendarAndRange) {
  const struct {
    const char* label;
    std::string s;
    uint8_t layout;
    bool valid;
  } rows[] = {
      {"plain date", "122599", 1, true},
      {"29 February of a common year", "022999", 1, false},
      {"29 February 2000", "022900", 1, true},
      {"29 February 1996", "022996", 1, true},
      {"30 February", "023000", 1, false},
      {"28 February of a common year", "022899", 1, true},
      {"31 April", "043199", 1, false},
      {"30 April", "043099", 1, true},
      {"31 December", "123199", 1, true},
      {"32nd day", "013299", 1, false},
      {"day 0", "010099", 1, false},
      {"month 13", "13", 1, false},
      {"month 0", "002599", 1, false},
      {"empty text", "", 1, false},
      {"repeated last digit", "1225", 1, true},
      {"single digit", "1", 1, true},
      {"2-digit layout reads 2 of 4", "12251999", 1, true},
      {"separators", "12.25.99", 1, true},
      {"short fields", "1.2.99", 1, true},
      {"empty third field", "12.2599", 1, true},
      {"month name", "Dec", 1, false},
      {"year 1899", "12251899", 2, false},
      {"year 1900", "12251900", 2, true},
      {"29 February 1900", "02291900", 2, false},
      {"29 February 2000, 4 digits", "02292000", 2, true},
      {"year 2078", "12252078", 2, true},
      {"year 2079", "12252079", 2, false},
      {"month and 2-digit year", "1299", 3, true},
      {"month and 4-digit year", "12/1999", 4, true},
      {"month 13 without a day", "1399", 3, false},
      {"day first", "25.12.99", 5, true},
      {"day first, 4-digit year", "25.12.1999", 6, true},
      {"31 April, day first", "31.04.99", 5, false},
      {"layout 0", "122599", 0, false},
      {"layout 7", "122599", 7, false},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.label);
    EXPECT_EQ(IsValidDate(Str255(row.s), row.layout), row.valid);
  }
}

}  // namespace
}  // namespace textutil
