#ifndef LISTUPD_TEXTUTIL_DATE_FORMAT_H_
#define LISTUPD_TEXTUTIL_DATE_FORMAT_H_

#include <cstdint>

#include "textutil/str255.h"

namespace textutil {

// A broken-down date and time.
struct DateTimeRec {
  uint16_t Year = 0, Month = 0, Day = 0, Hour = 0, Min = 0, Sec = 0;
};

// The DOS packed file date and time: time in the low 16 bits (seconds / 2 in bits 0-4, minutes
// in 5-10, hours in 11-15), date in the high 16 bits (day in 16-20, month in 21-24, year - 1980
// in 25-31).
using PackedDateTime = uint32_t;

// The fields of a packed DOS date and time; seconds come out even (0 gives 1980, month 0, day 0).
DateTimeRec UnpackDateTime(PackedDateTime packed);

// Renders Dt through Mask: "DD", "YY" (4 digits when the mask holds "YYYY"), "MM", "HH", "SS",
// "II" and "NNN" found in the upper-cased mask are written over a copy of it.
Str255 FormatDateTime(const DateTimeRec& dt, Str255 mask);
// "Jan" to "Dec" for 1 to 12, "???" for anything else.
Str255 MonthAbbrev(uint16_t month);

}  // namespace textutil

#endif  // LISTUPD_TEXTUTIL_DATE_FORMAT_H_
