/*
 * Implements the local-zone helpers on two layers. The detail functions do zone-free arithmetic on
 * day counts from 1970-01-01 and wrap mktime and localtime_r, and the public functions compose
 * them. Milliseconds become seconds through FloorDiv, so instants before 1970 land in the right
 * second. The overloads with and without a Clock share one path through Clock::NowMs.
 */
#include "platform/time/time.h"

#include <chrono>
#include <cstdio>
#include <ctime>

#include "platform/time/civil.h"

namespace opsdesk::platform::time {

namespace detail {

// Days since 1970-01-01 of a proleptic Gregorian date, and back (H. Hinnant's civil algorithms).
int64_t DaysFromCivil(int64_t y, int m, int d) {
  // The year is made to start in March so that the leap day ends it; January and February count as
  // months 10 and 11 of the year before.
  y -= m <= 2;
  // Worked, 1970-01-01: y 1969, era 4, yoe 369, doy 306, doe 135080, and 4 * 146097 + 135080 -
  // 719468 = 0. Dividing y - 399 rounds the era down for negative years.
  const int64_t era = (y >= 0 ? y : y - 399) / 400;
  const int64_t yoe = y - era * 400;
  const int64_t doy = (153 * (m + (m > 2 ? -3 : 9)) + 2) / 5 + d - 1;
  const int64_t doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
  return era * 146097 + doe - 719468;
}

Date CivilFromDays(int64_t z) {
  z += 719468;
  const int64_t era = (z >= 0 ? z : z - 146096) / 146097;
  const int64_t doe = z - era * 146097;
  // Takes the cycle's leap days out before dividing by 365. The month is rebuilt from the
  // March-based day of year, and the year steps up for January and February.
  const int64_t yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
  const int64_t doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
  const int64_t mp = (5 * doy + 2) / 153;
  const int d = static_cast<int>(doy - (153 * mp + 2) / 5 + 1);
  const int m = static_cast<int>(mp < 10 ? mp + 3 : mp - 9);
  return Date{static_cast<int>(yoe + era * 400 + (m <= 2)), m, d};
}

int DaysInMonth(int y, int m) {
  static constexpr int kDays[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
  const bool leap = (y % 4 == 0 && y % 100 != 0) || y % 400 == 0;
  return m == 2 && leap ? 29 : kDays[m - 1];
}

// Division truncates toward zero, so one is taken off when there is a remainder and the signs
// differ: FloorDiv(-1500, 1000) is -2, not -1.
int64_t FloorDiv(int64_t a, int64_t b) { return a / b - ((a % b != 0) && ((a < 0) != (b < 0))); }

// Local wall-clock fields to Unix seconds; the zone's rules decide the offset.
int64_t LocalToUnix(const Date& d, int hour, int minute, int second) {
  std::tm tm{};
  tm.tm_year = d.year - 1900;
  tm.tm_mon = d.month - 1;
  tm.tm_mday = d.day;
  tm.tm_hour = hour;
  tm.tm_min = minute;
  tm.tm_sec = second;
  // -1 lets mktime work out from the zone's rules whether daylight time applies.
  tm.tm_isdst = -1;
  return static_cast<int64_t>(std::mktime(&tm));
}

std::tm LocalFields(int64_t unix_sec) {
  const std::time_t t = static_cast<std::time_t>(unix_sec);
  std::tm tm{};
  localtime_r(&t, &tm);
  return tm;
}

}  // namespace detail

namespace {

using namespace detail;

// Parses exactly `width` decimal digits.
bool Digits(std::string_view s, size_t pos, size_t width, int& out) {
  if (pos + width > s.size()) return false;
  int v = 0;
  for (size_t i = pos; i < pos + width; ++i) {
    if (s[i] < '0' || s[i] > '9') return false;
    v = v * 10 + (s[i] - '0');
  }
  out = v;
  return true;
}

}  // namespace

int64_t SystemClock::NowMs() const {
  return std::chrono::duration_cast<std::chrono::milliseconds>(
             std::chrono::system_clock::now().time_since_epoch())
      .count();
}

int64_t NowMs() { return SystemClock().NowMs(); }
int64_t NowSec() { return FloorDiv(NowMs(), 1000); }
int64_t NowSec(const Clock& clock) { return FloorDiv(clock.NowMs(), 1000); }

std::optional<Date> ParseDate(std::string_view s) {
  Date d;
  if (s.size() != 10 || s[4] != '-' || s[7] != '-') return std::nullopt;
  if (!Digits(s, 0, 4, d.year) || !Digits(s, 5, 2, d.month) || !Digits(s, 8, 2, d.day)) {
    return std::nullopt;
  }
  if (d.month < 1 || d.month > 12 || d.day < 1 || d.day > DaysInMonth(d.year, d.month)) {
    return std::nullopt;
  }
  return d;
}

std::string FormatDate(const Date& d) {
  char buf[32];
  std::snprintf(buf, sizeof buf, "%04d-%02d-%02d", d.year, d.month, d.day);
  return buf;
}

Date AddDays(const Date& d, int64_t days) {
  return CivilFromDays(DaysFromCivil(d.year, d.month, d.day) + days);
}

int64_t DaysBetween(const Date& from, const Date& to) {
  return DaysFromCivil(to.year, to.month, to.day) - DaysFromCivil(from.year, from.month, from.day);
}

Window LocalDayWindow(const Date& d) {
  // Both ends are local midnights, so a 23-hour day spans 82800000 ms less one.
  const int64_t start = LocalToUnix(d, 0, 0, 0);
  const int64_t next = LocalToUnix(AddDays(d, 1), 0, 0, 0);
  return Window{start * 1000, next * 1000 - 1};
}

Window OffsetDayWindow(const Date& d, int offset_seconds) {
  // At +28800, local midnight is eight hours before UTC midnight; this day always lasts 86400 s.
  const int64_t start = DaysFromCivil(d.year, d.month, d.day) * 86400 - offset_seconds;
  return Window{start * 1000, (start + 86400) * 1000 - 1};
}

Date LocalDate(int64_t unix_ms) {
  const std::tm tm = LocalFields(FloorDiv(unix_ms, 1000));
  return Date{tm.tm_year + 1900, tm.tm_mon + 1, tm.tm_mday};
}

LocalHour LocalHourOf(int64_t unix_ms) {
  const int64_t sec = FloorDiv(unix_ms, 1000);
  const std::tm tm = LocalFields(sec);
  // Subtracted from the instant itself rather than rebuilt from local fields, so each repeated
  // hour keeps its own start: at 10:23:45.123 local, into_hour is 123 + 1425 * 1000 = 1425123.
  const int64_t into_hour = (unix_ms - sec * 1000) + (tm.tm_min * 60 + tm.tm_sec) * int64_t{1000};
  return LocalHour{unix_ms - into_hour, Date{tm.tm_year + 1900, tm.tm_mon + 1, tm.tm_mday},
                   tm.tm_hour};
}

Date OffsetDate(int64_t unix_ms, int offset_seconds) {
  // Both divisions floor: -1 ms at offset 0 gives day -1, 1969-12-31.
  return CivilFromDays(FloorDiv(FloorDiv(unix_ms, 1000) + offset_seconds, 86400));
}

Date Today() { return LocalDate(NowMs()); }
Date Today(const Clock& clock) { return LocalDate(clock.NowMs()); }

std::string FormatDateTime(int64_t unix_sec) {
  const std::tm tm = LocalFields(unix_sec);
  char buf[64];
  std::snprintf(buf, sizeof buf, "%04d-%02d-%02d %02d:%02d:%02d", tm.tm_year + 1900, tm.tm_mon + 1,
                tm.tm_mday, tm.tm_hour, tm.tm_min, tm.tm_sec);
  return buf;
}

std::string FormatDateTimeMs(int64_t unix_ms) { return FormatDateTime(FloorDiv(unix_ms, 1000)); }

std::string NowDateTime() { return FormatDateTimeMs(NowMs()); }
std::string NowDateTime(const Clock& clock) { return FormatDateTimeMs(clock.NowMs()); }

std::optional<int64_t> ParseDateTime(std::string_view s) {
  // substr copes with a short text, which ParseDate then rejects; a date alone means local
  // midnight.
  auto date = ParseDate(s.substr(0, 10));
  if (!date) return std::nullopt;
  if (s.size() == 10) return LocalToUnix(*date, 0, 0, 0);
  int h = 0, m = 0, sec = 0;
  if (s.size() != 19 || s[10] != ' ' || s[13] != ':' || s[16] != ':') return std::nullopt;
  if (!Digits(s, 11, 2, h) || !Digits(s, 14, 2, m) || !Digits(s, 17, 2, sec)) return std::nullopt;
  if (h > 23 || m > 59 || sec > 59) return std::nullopt;
  return LocalToUnix(*date, h, m, sec);
}

}  // namespace opsdesk::platform::time
