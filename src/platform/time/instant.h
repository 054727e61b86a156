#pragma once
// Instants read leniently from what the game and the operators write: Unix timestamps in seconds,
// milliseconds, microseconds or nanoseconds (told apart by size), and date-time texts in the few
// spellings people use ("2021-03-04", "2021/03/04 05:06:07.5 +08:00", "4 Mar 2021 05:06"). Printing
// goes through the process's local zone.
#include <compare>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace opsdesk::platform::time {

// 0001-01-01 00:00:00 UTC in Unix seconds: the zero time, which stands for "no time".
inline constexpr int64_t kZeroTimeSec = -62135596800;

// An instant with nanoseconds, over the whole calendar (the zero time of year 1 included).
struct Instant {
  int64_t sec = kZeroTimeSec;  // Unix seconds
  int32_t nsec = 0;            // 0 .. 999999999, after sec

  bool IsZero() const { return sec == kZeroTimeSec && nsec == 0; }
  // Unix milliseconds, rounded down.
  int64_t UnixMs() const;
  auto operator<=>(const Instant&) const = default;
};

// A Unix timestamp whose unit follows from its size: 0 is the zero time; a value up to 1000000000
// counts as seconds; a larger one is scaled by 10 until it reaches 10^18 and is read as
// nanoseconds, so seconds, milliseconds, microseconds and nanoseconds of the present era all give
// the right instant.
Instant FromTimestamp(int64_t value);

// The lenient reading of a text (blanks around it ignored):
// - an optional sign and digits: a Unix timestamp as FromTimestamp reads it;
// - a date, year-month-day with "-", "/" or "." between the parts (the same one twice), or day,
//   month name (English, full or three letters, any case) and year with a blank, "-", "/" or "."
//   between them; then optionally, after a blank or "T", hour:minute[:second], a fraction of the
//   second after "." (up to nine digits) and a zone: "Z", "UTC", "GMT" or an offset "+08", "+0800",
//   "+08:00" (an abbreviation after the offset, "+0800 CST", is ignored). Without a zone the
//   fields are local time.
// nullopt for anything else, a field out of range (month 13, 31 April, 24 o'clock) included.
std::optional<Instant> ParseInstant(std::string_view text);

// Whether the instant falls in the years 1 to 9999 of the local calendar, the dates that the
// texts below can show (the zero time too). Outside them a printed date would be false.
bool Printable(const Instant& t);

// Local "2021-03-04 05:06:07"; the zero time prints as "0001-01-01 00:00:00".
std::string FormatLocal(const Instant& t);

// Local "2021-03-04 05:06:07.123 +0800 CST": the fraction only when not zero (trailing zeros
// dropped), the zone's offset and abbreviation. The zero time prints as
// "0001-01-01 00:00:00 +0000 UTC".
std::string FormatLong(const Instant& t);

}  // namespace opsdesk::platform::time
