#ifndef LISTUPD_TEXTUTIL_DATE_VALID_H_
#define LISTUPD_TEXTUTIL_DATE_VALID_H_

#include <cstdint>

#include "textutil/str255.h"

namespace textutil {

// Whether S is a valid calendar date in layout 1 to 6 (1 month-day-yy, 2 month-day-yyyy,
// 3 month-yy, 4 month-yyyy, 5 day-month-yy, 6 day-month-yyyy). Layouts outside 1 to 6 give false.
// A date is read by picking digits at fixed places among the digits of the text; a text with
// other characters is first rebuilt into fields joined by "\" (see NormalizeDate).
bool IsValidDate(const Str255& s, uint8_t layout);

// The operations below are the workings of IsValidDate, declared here so that they can be
// tested; only IsValidDate is for other components.

// The N-th digit of S (counting digits only, from 1), or the last character of S when S has
// fewer than N digits; the character with code 0 for an empty S.
unsigned char NthDigit(Str255 s, uint8_t n);
// X right-aligned in Width characters with leading "0", or cut to its first Width characters.
void ZeroPad(Str255& x, uint8_t width);
// S rebuilt into its fields (the text before the first non-digit, the digits after it up to the
// next non-digit, and up to 4 characters after that), each zero-filled or cut to the widths of
// the layout and joined by "\". Empty for a layout outside 1 to 6.
Str255 NormalizeDate(Str255 s, uint8_t layout);
// The day, month and year that S holds in Layout; a field that is no number reads as 0. The
// year follows the century rule: below 78 is 20xx, 78 to 999 is 19xx (plus the value), from 1000
// on as written. Outside layouts 1 to 6 the day is 1 and the month and year are 0.
uint16_t DateDay(Str255 s, uint8_t layout);
uint16_t DateMonth(Str255 s, uint8_t layout);
uint16_t DateYear(Str255 s, uint8_t layout);

}  // namespace textutil

#endif  // LISTUPD_TEXTUTIL_DATE_VALID_H_
