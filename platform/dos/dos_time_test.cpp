/*
 * Checks PackedLocalTime against expected values packed by the helper here, first at the edges of
 * the DOS year range, then in a zone away from UTC. The time zone is process-wide state, so each
 * test sets TZ and calls tzset before converting.
 */
#include "platform/dos/dos_time.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <ctime>

namespace dos {
namespace {

constexpr uint32_t Packed(int year, int month, int day, int hour, int minute, int second) {
  return (static_cast<uint32_t>(((year - 1980) << 9) | (month << 5) | day) << 16) |
         static_cast<uint32_t>((hour << 11) | (minute << 5) | (second / 2));
}

TEST(PackedLocalTimeTest, HostTimesBecomePackedLocalTimesWithinDosYears) {
  setenv("TZ", "UTC0", 1);
  tzset();
  struct Row {
    const char* label;
    time_t host_time;
    uint32_t packed;
  };
  // The rows on each side of 1980 and of the end of 2107 are one second apart, so a limit off by
  // one shows.
  const Row rows[] = {
      {"seconds are halved", 951831931, Packed(2000, 2, 29, 13, 45, 30)},  // 13:45:31
      {"the first DOS second", 315532800, Packed(1980, 1, 1, 0, 0, 0)},
      {"before 1980 is held to its start", 315532799, Packed(1980, 1, 1, 0, 0, 0)},
      {"long before 1980", -86400, Packed(1980, 1, 1, 0, 0, 0)},
      {"the last DOS year", 4354819199, Packed(2107, 12, 31, 23, 59, 58)},  // 23:59:59
      {"after 2107 is held to its end", 4354819200, Packed(2107, 12, 31, 23, 59, 58)},
  };
  for (const Row& row : rows) {
    EXPECT_EQ(PackedLocalTime(row.host_time), row.packed) << row.label;
  }
}

TEST(PackedLocalTimeTest, UsesTheLocalTimeZone) {
  setenv("TZ", "EST5", 1);  // five hours behind UTC, no summer time
  tzset();
  // 13:45:31 UTC less five hours is 8:45:31, and halving the seconds drops the odd one, giving 30.
  EXPECT_EQ(PackedLocalTime(951831931), Packed(2000, 2, 29, 8, 45, 30));
  setenv("TZ", "UTC0", 1);
  tzset();
}

}  // namespace
}  // namespace dos
