/*
 * Exercises the zone-aware calendar helpers with the process zone pinned per case. Local day
 * windows and hours are checked across clock changes, alongside days at a fixed offset, strict
 * date-time texts and plain date arithmetic. Further tests cover helpers driven by an injected
 * ManualClock and the TickSource. Windows are inclusive millisecond ranges checked back through
 * LocalDate or LocalHourOf, so the window and lookup helpers must agree.
 */
#include "platform/time/time.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <ctime>
#include <set>
#include <thread>
#include <vector>

#include "platform/time/tick.h"
#include "support/pinned_zone.h"

namespace opsdesk::platform::time {
namespace {

// One hour in milliseconds, the unit of Window bounds.
constexpr int64_t kHour = 3600 * 1000;

// Pins the process's zone for one test and restores the previous one.
class ZoneTest : public ::testing::Test {
 protected:
  void Pin(const char* zone) { zone_.Pin(zone); }

 private:
  opsdesk::testing::ScopedZone zone_;
};

// hours is the length of the local day, which is 23 or 25 on a clock change.
struct DayCase {
  const char* zone;
  const char* day;
  int64_t start_sec;  // local midnight, from the zone database
  int64_t hours;
};

TEST_F(ZoneTest, LocalDayWindowsFollowTheCalendar) {
  const std::vector<DayCase> cases = {
      {"Europe/Berlin", "2026-03-29", 1774738800, 23},  // clocks go forward
      {"Europe/Berlin", "2026-03-30", 1774821600, 24},
      {"Europe/Berlin", "2026-10-25", 1792879200, 25},  // clocks go back
      {"America/New_York", "2026-03-08", 1772946000, 23},
      {"America/New_York", "2026-11-01", 1793505600, 25},
      {"America/New_York", "2026-11-02", 1793595600, 24},
      {"UTC", "2026-12-16", 1797379200, 24},
  };
  for (const auto& c : cases) {
    Pin(c.zone);
    auto day = ParseDate(c.day);
    ASSERT_TRUE(day) << c.day;
    const Window w = LocalDayWindow(*day);
    EXPECT_EQ(w.start_ms, c.start_sec * 1000) << c.zone << " " << c.day;
    // end_ms is the last millisecond of the day, hence the + 1: Berlin's 2026-03-29 window spans
    // 23 * 3600000 ms from 1774738800000.
    EXPECT_EQ(w.end_ms - w.start_ms + 1, c.hours * kHour) << c.zone << " " << c.day;
    // Both ends belong to the day; one millisecond outside does not.
    EXPECT_EQ(LocalDate(w.start_ms), *day) << c.zone << " " << c.day;
    EXPECT_EQ(LocalDate(w.end_ms), *day) << c.zone << " " << c.day;
    // A millisecond past either end falls in the neighbouring day, so consecutive windows leave no
    // gap and no overlap.
    EXPECT_EQ(LocalDate(w.start_ms - 1), AddDays(*day, -1)) << c.zone << " " << c.day;
    EXPECT_EQ(LocalDate(w.end_ms + 1), AddDays(*day, 1)) << c.zone << " " << c.day;
    EXPECT_EQ(FormatDateTimeMs(w.start_ms), std::string(c.day) + " 00:00:00");
    // The last millisecond prints as 23:59:59 because FormatDateTimeMs drops the millisecond part,
    // as with 1797411845999 below.
    EXPECT_EQ(FormatDateTimeMs(w.end_ms), std::string(c.day) + " 23:59:59");
  }
}

// The hour of an instant is cut by its own local fields: across both clock changes and in a zone
// whose offset is not whole hours.
TEST_F(ZoneTest, LocalHoursFollowTheWallClock) {
  // On 2024-03-10 New York skips 02:00, so the hour after 01:59:59.999 is 03. On 2024-11-03 hour 1
  // occurs twice, an hour apart, and each 01:30 keeps its own start. Kathmandu's hours begin at a
  // quarter past the UTC hour: 1717215300000 is 04:15 UTC, 10:00 local.
  struct Case {
    const char* zone;
    int64_t at_ms;
    int64_t start_ms;
    const char* day;
    int hour;
  } cases[] = {
      {"America/New_York", 1710054005000, 1710054000000, "2024-03-10", 3},  // 03:00:05 after 02:00
      {"America/New_York", 1710053999999, 1710050400000, "2024-03-10", 1},  // the hour before it
      {"America/New_York", 1730611800000, 1730610000000, "2024-11-03", 1},  // 01:30 summer time
      {"America/New_York", 1730615400000, 1730613600000, "2024-11-03", 1},  // 01:30 again, winter
      {"America/New_York", 1704085199999, 1704081600000, "2023-12-31", 23},
      {"Asia/Kathmandu", 1717216530250, 1717215300000, "2024-06-01", 10},  // UTC+5:45
  };
  for (const auto& c : cases) {
    Pin(c.zone);
    const LocalHour h = LocalHourOf(c.at_ms);
    EXPECT_EQ(h.start_ms, c.start_ms) << c.zone << " " << c.at_ms;
    EXPECT_EQ(FormatDate(h.date), c.day) << c.zone << " " << c.at_ms;
    EXPECT_EQ(h.hour, c.hour) << c.zone << " " << c.at_ms;
    // Looking up an hour from its own start must return that same start.
    EXPECT_EQ(LocalHourOf(h.start_ms).start_ms, h.start_ms) << c.zone << " " << c.at_ms;
  }
}

TEST_F(ZoneTest, FixedOffsetDaysIgnoreTheLocalZone) {
  for (const char* zone : {"Europe/Berlin", "America/New_York"}) {
    Pin(zone);
    // The offset is given in seconds. Both pinned zones yield the same window, and its start,
    // 16:00 UTC on 30 June, is still 30 June locally in both zones.
    const Window w = OffsetDayWindow(Date{2026, 7, 1}, 8 * 3600);
    EXPECT_EQ(w.start_ms, 1782835200LL * 1000) << zone;  // 2026-07-01 00:00 at UTC+8
    EXPECT_EQ(w.end_ms, (1782835200LL + 86400) * 1000 - 1) << zone;
    EXPECT_EQ(OffsetDate(w.start_ms, 8 * 3600), (Date{2026, 7, 1}));
    EXPECT_EQ(OffsetDate(w.start_ms - 1, 8 * 3600), (Date{2026, 6, 30}));
    // At UTC+8 midnight it is still the previous day in both zones.
    EXPECT_EQ(LocalDate(w.start_ms), (Date{2026, 6, 30})) << zone;
  }
}

TEST_F(ZoneTest, DateTimeTexts) {
  Pin("Europe/Berlin");
  EXPECT_EQ(FormatDateTime(1797411845), "2026-12-16 10:04:05");
  EXPECT_EQ(FormatDateTimeMs(1797411845999), "2026-12-16 10:04:05");
  // ParseDateTime gives epoch seconds in the pinned zone. A bare date means local midnight,
  // matching the start of the 2026-03-29 Berlin day window.
  EXPECT_EQ(ParseDateTime("2026-12-16 10:04:05"), 1797411845);
  EXPECT_EQ(ParseDateTime("2026-03-29"), 1774738800);
  Pin("America/New_York");
  EXPECT_EQ(FormatDateTime(1797411845), "2026-12-16 04:04:05");
  EXPECT_EQ(ParseDateTime("2026-12-16 04:04:05"), 1797411845);

  // Only a zero-padded date, optionally followed by one space and a time, passes. A trailing
  // space, a T, a fraction, the compact form or an out-of-range field is refused.
  for (const char* bad :
       {"", "2026-12-16 ", "2026-12-16T10:04:05", "2026-13-01", "2026-02-29", "2026-12-16 24:00:00",
        "2026-12-16 10:60:00", "2026-1-16", "20261216", "2026-12-16 10:04:05.123", "abcd-ef-gh"}) {
    EXPECT_FALSE(ParseDateTime(bad).has_value()) << bad;
  }
  EXPECT_TRUE(ParseDate("2024-02-29").has_value());
  // 2100 is a century year not divisible by 400, so unlike 2024 it has no 29 February.
  EXPECT_FALSE(ParseDate("2100-02-29").has_value());
}

// AddDays crosses years, leap days and the 1970 boundary. DaysBetween counts from the first date
// to the second and is negative when the second is earlier.
TEST(Calendar, DayArithmetic) {
  EXPECT_EQ(AddDays(Date{2026, 12, 31}, 1), (Date{2027, 1, 1}));
  EXPECT_EQ(AddDays(Date{2024, 3, 1}, -1), (Date{2024, 2, 29}));
  EXPECT_EQ(AddDays(Date{1970, 1, 1}, -1), (Date{1969, 12, 31}));
  EXPECT_EQ(DaysBetween(Date{2026, 1, 1}, Date{2027, 1, 1}), 365);
  EXPECT_EQ(DaysBetween(Date{2027, 1, 1}, Date{2026, 1, 1}), -365);
  EXPECT_EQ(FormatDate(Date{2026, 3, 9}), "2026-03-09");
}

TEST_F(ZoneTest, InjectedClockDrivesNow) {
  Pin("UTC");
  // The clock starts one millisecond before 2026-12-16 UTC midnight, so Advance(1) of one
  // millisecond crosses into the next day.
  auto clock = std::make_shared<ManualClock>(1797379200LL * 1000 - 1);
  EXPECT_EQ(Today(*clock), (Date{2026, 12, 15}));
  EXPECT_EQ(NowDateTime(*clock), "2026-12-15 23:59:59");
  // Seconds are the milliseconds divided down: 1797379199999 ms gives 1797379199.
  EXPECT_EQ(NowSec(*clock), 1797379199);
  clock->Advance(1);
  EXPECT_EQ(Today(*clock), (Date{2026, 12, 16}));
  EXPECT_EQ(clock->NowMs(), 1797379200LL * 1000);
  EXPECT_GT(NowMs(), 1700000000LL * 1000);  // the helpers without a clock: the system clock
}

TEST(Ticks, NeverRepeatWithinTheProcess) {
  TickSource ticks;
  struct Step {
    const char* what;
    int64_t now;
    int64_t want;
  } steps[] = {
      {"the current second", 100, 100},
      {"the same second again: one more than the last", 100, 101},
      {"and again", 100, 102},
      {"the clock caught up", 105, 105},
      {"the clock went back", 103, 106},
      {"a later second", 200, 200},
  };
  // Next returns the given second unless it is at or below the last value handed out, in which
  // case it returns one more than that: 103 after 105 gives 106.
  for (const auto& s : steps) EXPECT_EQ(ticks.Next(s.now), s.want) << s.what;

  // Many requests in one second, at the same time.
  TickSource shared;
  // Eight threads each draw 1000 values for the same second from one shared TickSource.
  std::vector<std::vector<int64_t>> got(8);
  std::vector<std::thread> threads;
  for (auto& g : got)
    threads.emplace_back([&shared, &g] {
      for (int i = 0; i < 1000; ++i) g.push_back(shared.Next(1700000000));
    });
  for (auto& t : threads) t.join();
  std::set<int64_t> all;
  for (const auto& g : got) all.insert(g.begin(), g.end());
  // 8000 distinct values from 1700000000 to 1700007999 mean each value was handed out once and
  // none was skipped.
  EXPECT_EQ(all.size(), 8000u);
  EXPECT_EQ(*all.begin(), 1700000000);
  EXPECT_EQ(*all.rbegin(), 1700000000 + 7999);
}

}  // namespace
}  // namespace opsdesk::platform::time
