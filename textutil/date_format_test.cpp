/*
 * Checks mask rendering, month abbreviations and the splitting of packed DOS dates, mainly against
 * tables of literal results. A sweep over numbers of different widths compares the rendered fields
 * with what AlignRight and IntToStr give for the same value. Rows are labelled through
 * SCOPED_TRACE and checked with EXPECT macros, so a failure names its row and the rows after it
 * still run.
 */
#include "textutil/date_format.h"

#include <gtest/gtest.h>

#include <string>

#include "textutil/string_util.h"

namespace textutil {
namespace {

// Initialized in the order year, month, day, hour, minute, second. The one-digit time fields make
// the fills visible: hour 9 comes out as " 9", minute 5 as "05".
constexpr DateTimeRec kChristmas99{1999, 12, 25, 9, 5, 7};

TEST(FormatDateTimeTest, WritesFieldsOverTheMask) {
  const struct {
    const char* label;
    DateTimeRec dt;
    std::string mask, expected;
  } rows[] = {
      {"list date", kChristmas99, "MM-DD-YY", "12-25-99"},
      {"every token", kChristmas99, "DD NNN YYYY HH:II:SS", "25 Dec 1999  9:05:07"},
      {"lower-case tokens", kChristmas99, "yy/mm/dd", "99/12/25"},
      {"zero-filled fields", {2005, 1, 3, 0, 0, 0}, "MM-DD-YY", "01-03-05"},
      {"empty mask", kChristmas99, "", ""},
      {"no tokens keep their case", kChristmas99, "Hello, abc", "Hello, abc"},
      {"literal keeps its case", kChristmas99, "Date: mm/dd", "Date: 12/25"},
      {"token inside a literal word", kChristmas99, "SUMMARY MM", "SU12ARY MM"},
      {"only the first occurrence", kChristmas99, "DDD", "25D"},
      {"later occurrence stays", kChristmas99, "DD DD", "25 DD"},
      {"midnight", {1999, 12, 25, 0, 0, 0}, "HH:II:SS", " 0:00:00"},
      {"year 2078, 2 digits", {2078, 1, 1, 0, 0, 0}, "YY", "78"},
      {"year 2078, 4 digits", {2078, 1, 1, 0, 0, 0}, "YYYY", "2078"},
      {"small year is zero-filled", {5, 1, 1, 0, 0, 0}, "YYYY", "0005"},
      {"wide numbers give their first digits", {12345, 1, 123, 0, 0, 0}, "DD YY", "12 34"},
      {"month 0", {1999, 0, 1, 0, 0, 0}, "MM NNN", "00 ???"},
      {"month 13", {1999, 13, 1, 0, 0, 0}, "MM NNN", "13 ???"},
      // The 4-digit year goes to the first "YY"; the month written after it wins where the
      // two overlap, and the written digits are never taken for tokens.
      {"4-digit year under a later token", kChristmas99, "YYMM YYYY", "1912 YYYY"},
      {"written text is not a token", {2011, 11, 11, 11, 11, 11}, "DDMM", "1111"},
      {"4-digit year at the end", kChristmas99, "x YYYY", "x 1999"},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.label);
    Str255 result = FormatDateTime(row.dt, Str255(row.mask));
    EXPECT_EQ(result.ToString(), row.expected);
    // Fields are written over the mask and never inserted, so the length must hold even where a
    // token is longer or shorter than its text.
    EXPECT_EQ(result.Length(), static_cast<int>(row.mask.size()));
  }
}

// Every field is the number right-aligned in its width with its fill, as AlignRight writes it:
// a number wider than the field gives its first digits.
TEST(FormatDateTimeTest, FieldsAreTheAlignedNumbers) {
  // Both sides of each change in digit count, up to 65535, the largest value a field can hold.
  const uint16_t values[] = {0, 1, 9, 10, 59, 99, 100, 999, 1000, 1999, 9999, 10000, 65535};
  for (uint16_t v : values) {
    SCOPED_TRACE(v);
    // One value in all six fields lets a single mask check every numeric token; "NNN" is left out
    // because it gives a name.
    const DateTimeRec dt{v, v, v, v, v, v};
    auto field = [&](unsigned char fill, uint8_t width) {
      return AlignRight(IntToStr(v), fill, width).ToString();
    };
    // The year is cut to four digits first and loses its first two afterwards: 12345 gives "1234",
    // then "34".
    const std::string two_digit_year = field('0', 4).substr(2);
    EXPECT_EQ(FormatDateTime(dt, "DD/MM/YY HH:II:SS").ToString(),
              field('0', 2) + "/" + field('0', 2) + "/" + two_digit_year + " " + field(' ', 2) +
                  ":" + field('0', 2) + ":" + field('0', 2));
    EXPECT_EQ(FormatDateTime(dt, "YYYY").ToString(), field('0', 4));
  }
}

// Only the lookup key is upper-cased, so these bytes reach the result straight from the mask. The
// space after \x84 also ends the hex escape, which would otherwise take in the "dd".
TEST(FormatDateTimeTest, HighBytesOfTheMaskPassThrough) {
  EXPECT_EQ(FormatDateTime(kChristmas99, "\xFE\x84 dd").ToString(), "\xFE\x84 25");
}

TEST(MonthAbbrevTest, NamesMonthsOneToTwelve) {
  const struct {
    const char* label;
    uint16_t month;
    const char* expected;
  } rows[] = {
      {"January", 1, "Jan"},     {"May", 5, "May"},  {"September", 9, "Sep"},
      {"December", 12, "Dec"},   {"zero", 0, "???"}, {"thirteen", 13, "???"},
      {"largest", 65535, "???"},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.label);
    EXPECT_EQ(MonthAbbrev(row.month).ToString(), row.expected);
  }
}

TEST(UnpackDateTimeTest, SplitsThePackedFields) {
  // The inverse of UnpackDateTime for years 1980 to 2107; an earlier year would wrap in the
  // unsigned subtraction. Halving drops the odd second: 7 is stored as 3 and read back as 6.
  auto pack = [](uint32_t year, uint32_t month, uint32_t day, uint32_t hour, uint32_t min,
                 uint32_t sec) {
    return ((year - 1980) << 25) | (month << 21) | (day << 16) | (hour << 11) | (min << 5) |
           (sec / 2);
  };
  // The last row shows that unpacking does no range check: month 15 and minute 63 come through as
  // they are.
  const struct {
    const char* label;
    PackedDateTime packed;
    DateTimeRec expected;
  } rows[] = {
      {"zero", 0, {1980, 0, 0, 0, 0, 0}},
      {"ordinary", pack(1999, 12, 25, 9, 5, 7), {1999, 12, 25, 9, 5, 6}},
      {"every bit", 0xFFFFFFFFu, {2107, 15, 31, 31, 63, 62}},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.label);
    const DateTimeRec dt = UnpackDateTime(row.packed);
    EXPECT_EQ(dt.Year, row.expected.Year);
    EXPECT_EQ(dt.Month, row.expected.Month);
    EXPECT_EQ(dt.Day, row.expected.Day);
    EXPECT_EQ(dt.Hour, row.expected.Hour);
    EXPECT_EQ(dt.Min, row.expected.Min);
    EXPECT_EQ(dt.Sec, row.expected.Sec);
  }
}

}  // namespace
}  // namespace textutil
