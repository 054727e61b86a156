#pragma once
// Dates and times of the process's local time zone: date-time texts ("2026-12-16 10:04:05"), Unix
// seconds and milliseconds, and the windows of calendar days (a day of 23 or 25 hours included).
// "Now" is read from a clock handed down (the application context's), so that tests can pin it;
// the helpers without one read the system clock.
#include <atomic>
#include <compare>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

namespace opsdesk::platform::time {

class Clock {
 public:
  virtual ~Clock() = default;
  virtual int64_t NowMs() const = 0;  // Unix milliseconds
};

class SystemClock final : public Clock {
 public:
  int64_t NowMs() const override;
};

// A clock that stands still until it is set or advanced (tests).
class ManualClock final : public Clock {
 public:
  explicit ManualClock(int64_t now_ms = 0) : now_ms_(now_ms) {}
  int64_t NowMs() const override { return now_ms_.load(); }
  void Set(int64_t now_ms) { now_ms_.store(now_ms); }
  void Advance(int64_t delta_ms) { now_ms_.fetch_add(delta_ms); }

 private:
  std::atomic<int64_t> now_ms_;
};

// By the system clock.
int64_t NowMs();
int64_t NowSec();
// By the given clock.
int64_t NowSec(const Clock& clock);

// A calendar day, without a zone.
struct Date {
  int year = 1970;
  int month = 1;
  int day = 1;
  auto operator<=>(const Date&) const = default;
};

// "2026-12-16" (exactly four, two and two digits, a real calendar day); nullopt otherwise.
std::optional<Date> ParseDate(std::string_view text);
std::string FormatDate(const Date& date);  // "2026-12-16"
Date AddDays(const Date& date, int64_t days);
int64_t DaysBetween(const Date& from, const Date& to);  // to - from, in days

// The window of one calendar day in Unix milliseconds, both ends inclusive: local midnight to the
// next local midnight minus 1 ms. A day with a clock change is 23 or 25 hours long.
struct Window {
  int64_t start_ms = 0;
  int64_t end_ms = 0;
};
Window LocalDayWindow(const Date& date);
// The same for a fixed offset from UTC in seconds (UTC+8: 8 * 3600), whatever the local zone.
Window OffsetDayWindow(const Date& date, int offset_seconds);

// The local wall-clock hour an instant falls in: its first millisecond, its day and its hour of
// the day (0 to 23). Taken from the instant's own fields, so the repeated hour of a clock change
// back is two hours, each with its own start.
struct LocalHour {
  int64_t start_ms = 0;
  Date date;
  int hour = 0;
};
LocalHour LocalHourOf(int64_t unix_ms);

// The local calendar day of an instant, and the day at a fixed offset from UTC.
Date LocalDate(int64_t unix_ms);
Date OffsetDate(int64_t unix_ms, int offset_seconds);
Date Today();                    // local, by the system clock
Date Today(const Clock& clock);  // local, by the given clock

// Local date-time text "2026-12-16 10:04:05" of Unix seconds / milliseconds (milliseconds dropped).
std::string FormatDateTime(int64_t unix_sec);
std::string FormatDateTimeMs(int64_t unix_ms);
std::string NowDateTime();                    // by the system clock
std::string NowDateTime(const Clock& clock);  // by the given clock

// Local "YYYY-MM-DD HH:MM:SS", or "YYYY-MM-DD" for its midnight, to Unix seconds; nullopt for any
// other text or a field out of range.
std::optional<int64_t> ParseDateTime(std::string_view text);

}  // namespace opsdesk::platform::time
