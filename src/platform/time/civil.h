#pragma once
// Calendar arithmetic shared by the time module's sources (not for use outside it).
#include <cstdint>
#include <ctime>

#include "platform/time/time.h"

namespace opsdesk::platform::time::detail {

// Days since 1970-01-01 of a proleptic Gregorian date, and back.
int64_t DaysFromCivil(int64_t y, int m, int d);
Date CivilFromDays(int64_t days);
int DaysInMonth(int y, int m);  // m in 1..12
int64_t FloorDiv(int64_t a, int64_t b);

// Local wall-clock fields to Unix seconds; the zone's rules decide the offset.
int64_t LocalToUnix(const Date& d, int hour, int minute, int second);
// The local fields of Unix seconds, with tm_gmtoff and tm_zone set.
std::tm LocalFields(int64_t unix_sec);

}  // namespace opsdesk::platform::time::detail
