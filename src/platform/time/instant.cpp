/*
 * Reads and prints Instant values. ParseInstant trims the text and tries it first as a signed
 * integer for FromTimestamp. Otherwise it moves one Cursor through ReadDate, ReadTime and ReadZone
 * in that order, then checks field ranges. With a zone the seconds come from DaysFromCivil less
 * the offset, and without one from LocalToUnix. Printing goes through Local, which keeps the zero
 * time away from the zone functions, and Fields; FormatLong then adds the fraction, offset and
 * zone name.
 */
#include "platform/time/instant.h"

#include <array>
#include <cstdio>
#include <limits>

#include "platform/core/text.h"
#include "platform/time/civil.h"

namespace opsdesk::platform::time {

namespace {

using namespace detail;

constexpr int64_t kNanosPerSec = 1000000000;

bool IsDigit(char c) { return c >= '0' && c <= '9'; }
char Lower(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; }
bool IsAlpha(char c) { return Lower(c) >= 'a' && Lower(c) <= 'z'; }

// A cursor over the text being read; every reader either consumes what it matched or nothing.
struct Cursor {
  std::string_view s;
  size_t pos = 0;

  bool AtEnd() const { return pos == s.size(); }
  char Peek() const { return AtEnd() ? '\0' : s[pos]; }
  bool Eat(char c) {
    if (Peek() != c) return false;
    ++pos;
    return true;
  }
  // Between min and max digits as a number.
  bool Number(size_t min, size_t max, int& out) {
    // Digits are counted before pos moves, so a run shorter than min leaves the cursor unchanged:
    // Number(2, 2, m) on "6:" fails without consuming the 6.
    size_t n = 0;
    int v = 0;
    while (n < max && pos + n < s.size() && IsDigit(s[pos + n])) v = v * 10 + (s[pos + n++] - '0');
    if (n < min) return false;
    pos += n;
    out = v;
    return true;
  }
  bool SkipBlanks() {
    const size_t start = pos;
    while (Peek() == ' ') ++pos;
    return pos > start;
  }
};

// The month of an English name, full or its first three letters; 0 when none.
int MonthOfName(std::string_view word) {
  static constexpr std::array<const char*, 12> kNames = {
      "january", "february", "march",     "april",   "may",      "june",
      "july",    "august",   "september", "october", "november", "december"};
  // A three-letter word is compared with the first three letters of every name, and any other word
  // only with a name of its own length: "Sep" and "september" give 9, "sept" gives 0.
  if (word.size() < 3) return 0;
  for (size_t m = 0; m < kNames.size(); ++m) {
    const std::string_view name = kNames[m];
    if (word.size() != 3 && word.size() != name.size()) continue;
    bool same = true;
    for (size_t i = 0; i < word.size() && same; ++i) same = Lower(word[i]) == name[i];
    if (same) return static_cast<int>(m + 1);
  }
  return 0;
}

bool ReadDate(Cursor& c, Date& d) {
  // Read on a copy so that a failed year-first form leaves c untouched; four leading digits commit
  // to that form, so the day-first reading is not tried after them.
  Cursor numeric = c;
  if (numeric.Number(4, 4, d.year)) {
    const char sep = numeric.Peek();
    if ((sep == '-' || sep == '/' || sep == '.') && numeric.Eat(sep) &&
        numeric.Number(1, 2, d.month) && numeric.Eat(sep) && numeric.Number(1, 2, d.day)) {
      c = numeric;
      return true;
    }
    return false;
  }
  // Day, month name, year.
  if (!c.Number(1, 2, d.day)) return false;
  // The separator after the day must come again after the month: "4-Mar-2021" reads, "4 Mar-2021"
  // does not.
  const char sep = c.Peek();
  if (sep != ' ' && sep != '-' && sep != '/' && sep != '.') return false;
  c.Eat(sep);
  const size_t start = c.pos;
  while (IsAlpha(c.Peek())) ++c.pos;
  d.month = MonthOfName(c.s.substr(start, c.pos - start));
  return d.month != 0 && c.Eat(sep) && c.Number(4, 4, d.year);
}

// hour:minute[:second][.fraction]
bool ReadTime(Cursor& c, int& h, int& m, int& s, int32_t& nsec) {
  if (!c.Number(1, 2, h) || !c.Eat(':') || !c.Number(2, 2, m)) return false;
  if (!c.Eat(':')) return true;
  if (!c.Number(2, 2, s)) return false;
  if (c.Peek() == '.') {
    ++c.pos;
    // Up to nine digits are padded with zeros to nanoseconds: ".5" gives 500000000; a tenth digit
    // rejects the text instead of rounding.
    int64_t frac = 0;
    size_t n = 0;
    while (IsDigit(c.Peek())) {
      if (n++ >= 9) return false;
      frac = frac * 10 + (c.s[c.pos++] - '0');
    }
    if (n == 0) return false;
    for (; n < 9; ++n) frac *= 10;
    nsec = static_cast<int32_t>(frac);
  }
  return true;
}

// "Z", "UTC", "GMT", or a signed offset with an optional abbreviation after it; seconds east of
// UTC.
bool ReadZone(Cursor& c, int& offset) {
  for (const std::string_view word : {"UTC", "GMT"}) {
    if (c.s.substr(c.pos, word.size()) == word) {
      c.pos += word.size();
      offset = 0;
      return true;
    }
  }
  if (c.Eat('Z')) {
    offset = 0;
    return true;
  }
  const char sign = c.Peek();
  if (sign != '+' && sign != '-') return false;
  ++c.pos;
  int hours = 0, minutes = 0;
  // Hours take two digits, and minutes follow after a colon or directly: "+08", "+0800" and
  // "+08:00" all give 28800, while "+8" and "+080" fail; "-05:30" gives -19800.
  if (!c.Number(2, 2, hours)) return false;
  if (c.Eat(':')) {
    if (!c.Number(2, 2, minutes)) return false;
  } else if (IsDigit(c.Peek()) && !c.Number(2, 2, minutes)) {
    return false;
  }
  if (hours > 23 || minutes > 59) return false;
  offset = (sign == '-' ? -1 : 1) * (hours * 3600 + minutes * 60);
  // "+0800 CST": the offset decides, the name is only read past.
  Cursor name = c;
  if (name.SkipBlanks() && IsAlpha(name.Peek())) {
    while (IsAlpha(name.Peek())) ++name.pos;
    c = name;
  }
  return true;
}

// Accepts only an optional sign followed by digits, and a lone sign fails. A negative value may
// reach 2^63 so that the int64 minimum parses, and the check before each step keeps v * 10 + digit
// within the limit.
std::optional<int64_t> ParseSigned(std::string_view s) {
  size_t i = 0;
  const bool negative = !s.empty() && s[0] == '-';
  if (!s.empty() && (s[0] == '-' || s[0] == '+')) i = 1;
  if (i == s.size()) return std::nullopt;
  uint64_t v = 0;
  const uint64_t limit = negative ? uint64_t{1} << 63 : std::numeric_limits<int64_t>::max();
  for (; i < s.size(); ++i) {
    if (!IsDigit(s[i])) return std::nullopt;
    const uint64_t digit = static_cast<uint64_t>(s[i] - '0');
    if (v > (limit - digit) / 10) return std::nullopt;
    v = v * 10 + digit;
  }
  return negative ? static_cast<int64_t>(0 - v) : static_cast<int64_t>(v);
}

// The date and clock fields of the instant in the local zone, and the zone's offset and name.
struct LocalView {
  std::tm tm{};
  bool zero = false;
};

LocalView Local(const Instant& t) {
  LocalView v;
  if (t.IsZero()) {
    // "No time" is shown as itself, not moved into the local zone.
    v.zero = true;
    v.tm.tm_year = 1 - 1900;
    v.tm.tm_mday = 1;
    return v;
  }
  v.tm = LocalFields(t.sec);
  return v;
}

std::string Fields(const std::tm& tm) {
  char buf[64];
  std::snprintf(buf, sizeof buf, "%04d-%02d-%02d %02d:%02d:%02d", tm.tm_year + 1900, tm.tm_mon + 1,
                tm.tm_mday, tm.tm_hour, tm.tm_min, tm.tm_sec);
  return buf;
}

}  // namespace

int64_t Instant::UnixMs() const { return sec * 1000 + nsec / 1000000; }

// Worked: milliseconds 1614834367123 are multiplied by 10 six times to 1614834367123000000, giving
// sec 1614834367 and nsec 123000000. A negative value is at most 10^9 and so is read as seconds.
Instant FromTimestamp(int64_t value) {
  if (value == 0) return Instant{};
  if (value <= 1000000000) return Instant{value, 0};
  // Unsigned: a value just under 10^18 times 10 lies beyond the signed range.
  uint64_t nanos = static_cast<uint64_t>(value);
  while (nanos < 1000000000000000000ULL) nanos *= 10;
  return Instant{static_cast<int64_t>(nanos / kNanosPerSec),
                 static_cast<int32_t>(nanos % kNanosPerSec)};
}

std::optional<Instant> ParseInstant(std::string_view text) {
  text = platform::text::TrimBlanksAndBreaks(text);
  if (text.empty()) return std::nullopt;
  // The integer reading comes first, so "20210304" is Unix seconds, not a date.
  if (auto n = ParseSigned(text)) return FromTimestamp(*n);

  Cursor c{text};
  Date d;
  if (!ReadDate(c, d)) return std::nullopt;
  // ReadDate takes any one or two digits for month and day, so ranges are checked here; 29
  // February passes only in leap years.
  if (d.month < 1 || d.month > 12 || d.day < 1 || d.day > DaysInMonth(d.year, d.month)) {
    return std::nullopt;
  }
  int h = 0, m = 0, s = 0;
  int32_t nsec = 0;
  std::optional<int> offset;
  if (!c.AtEnd()) {
    if (!c.Eat('T') && !c.SkipBlanks()) return std::nullopt;
    if (!ReadTime(c, h, m, s, nsec)) return std::nullopt;
    if (h > 23 || m > 59 || s > 59) return std::nullopt;
    c.SkipBlanks();
    if (!c.AtEnd()) {
      int east = 0;
      if (!ReadZone(c, east) || !c.AtEnd()) return std::nullopt;
      offset = east;
    }
  }
  if (offset) {
    // The fields are counted as UTC and shifted back by the offset: 2021-03-04 05:06 +08:00 gives
    // 18690 * 86400 + 18360 - 28800 = 1614805560.
    const int64_t sec = DaysFromCivil(d.year, d.month, d.day) * 86400 + h * 3600 + m * 60 + s;
    return Instant{sec - *offset, nsec};
  }
  return Instant{LocalToUnix(d, h, m, s), nsec};
}

bool Printable(const Instant& t) {
  if (t.IsZero()) return true;
  // Two days of slack around the years 1 and 9999 in UTC cover every zone's offset; what lies
  // further out never reaches the zone functions, which cannot hold its year.
  constexpr int64_t kSlack = 2 * 86400;
  constexpr int64_t kLastSec = 253402300799;  // 9999-12-31 23:59:59 UTC
  if (t.sec < kZeroTimeSec - kSlack || t.sec > kLastSec + kSlack) return false;
  // Inside the slack the local year decides: 0001-01-01 01:00 UTC shown in a zone five hours west
  // falls in year 0 and is refused.
  const int year = LocalFields(t.sec).tm_year + 1900;
  return year >= 1 && year <= 9999;
}

std::string FormatLocal(const Instant& t) { return Fields(Local(t).tm); }

std::string FormatLong(const Instant& t) {
  const LocalView v = Local(t);
  std::string out = Fields(v.tm);
  if (t.nsec != 0) {
    char frac[16];
    // Printed as nine digits with the trailing zeros cut: nsec 123000000 prints ".123". The trim
    // stops because a non-zero nsec has a non-zero digit.
    std::snprintf(frac, sizeof frac, ".%09d", t.nsec);
    std::string_view digits = frac;
    while (digits.back() == '0') digits.remove_suffix(1);
    out += digits;
  }
  // tm_gmtoff is seconds east, shown as whole hours and minutes: 19800 gives "+0530", -18000 gives
  // "-0500".
  const long offset = v.zero ? 0 : v.tm.tm_gmtoff;
  const long minutes = (offset < 0 ? -offset : offset) / 60;
  char zone[32];
  std::snprintf(zone, sizeof zone, " %c%02ld%02ld ", offset < 0 ? '-' : '+', minutes / 60,
                minutes % 60);
  out += zone;
  out += v.zero || v.tm.tm_zone == nullptr ? "UTC" : v.tm.tm_zone;
  return out;
}

}  // namespace opsdesk::platform::time
