#ifndef LISTUPD_TEXTUTIL_DATE_VALID_H_
#define LISTUPD_TEXTUTIL_DATE_VALID_H_

#include <cstdint>

#include "textutil/str255.h"

// Whether S is a valid calendar date in layout 1 to 6 (1 month-day-yy, 2 month-day-yyyy,
// 3 month-yy, 4 month-yyyy, 5 day-month-yy, 6 day-month-yyyy). Layouts outside 1 to 6 give false.
bool IsValidDate(Str255 s, uint8_t layout);

#endif  // LISTUPD_TEXTUTIL_DATE_VALID_H_
