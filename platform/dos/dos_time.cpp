#include "platform/dos/dos_time.h"

namespace dos {

namespace {

constexpr int kFirstYear = 1980;
constexpr int kLastYear = 2107;

uint32_t Pack(int year, int month, int day, int hour, int minute, int second) {
  uint32_t date = static_cast<uint32_t>(((year - kFirstYear) << 9) | (month << 5) | day);
  uint32_t time = static_cast<uint32_t>((hour << 11) | (minute << 5) | (second / 2));
  return (date << 16) | time;
}

}  // namespace

uint32_t PackedLocalTime(time_t host_time) {
  struct tm local;
  if (localtime_r(&host_time, &local) == nullptr) {  // beyond the years struct tm holds
    return host_time < 0 ? Pack(kFirstYear, 1, 1, 0, 0, 0) : Pack(kLastYear, 12, 31, 23, 59, 58);
  }
  int year = local.tm_year + 1900;
  if (year < kFirstYear) return Pack(kFirstYear, 1, 1, 0, 0, 0);
  if (year > kLastYear) return Pack(kLastYear, 12, 31, 23, 59, 58);
  // A leap second (tm_sec 60) is held to the last even second of its minute.
  int second = local.tm_sec > 59 ? 59 : local.tm_sec;
  return Pack(year, local.tm_mon + 1, local.tm_mday, local.tm_hour, local.tm_min, second);
}

}  // namespace dos
