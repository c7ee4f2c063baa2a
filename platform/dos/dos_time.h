#ifndef LISTUPD_PLATFORM_DOS_DOS_TIME_H_
#define LISTUPD_PLATFORM_DOS_DOS_TIME_H_

#include <cstdint>
#include <ctime>

namespace dos {

// A host time as a DOS packed date and time in local time: time in the low 16 bits (seconds
// halved), date in the high 16 bits. Times before 1980 become 1 January 1980 00:00:00, times
// after 2107 become 31 December 2107 23:59:58, the range the packed form can hold.
uint32_t PackedLocalTime(time_t host_time);

}  // namespace dos

#endif  // LISTUPD_PLATFORM_DOS_DOS_TIME_H_
