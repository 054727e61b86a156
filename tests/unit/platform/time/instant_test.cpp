/*
 * Checks ParseInstant, FromTimestamp, FormatLocal and FormatLong against tables, each with the
 * process zone pinned through ScopedZone so local-time texts resolve the same on any host. Numeric
 * texts are told apart by size, and date texts come in many spellings and offsets. Formatting is
 * checked per zone and then read back through ParseInstant, so the long form and the parser must
 * stay in step.
 */
#include "platform/time/instant.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <ctime>
#include <string>
#include <vector>

#include "support/pinned_zone.h"

namespace opsdesk::platform::time {
namespace {

// Each test pins the process's zone and restores the previous one.
class InstantTest : public ::testing::Test {
 protected:
  void Pin(const char* zone) { zone_.Pin(zone); }

 private:
  opsdesk::testing::ScopedZone zone_;
};

constexpr int64_t kMarch4Shanghai = 1614787200;  // 2021-03-04 00:00:00 at UTC+8
// 05:06:07 UTC on the same day: kMarch4Shanghai plus 8 h gives UTC midnight, 1614816000, and
// adding 18367 s gives 1614834367.
constexpr int64_t kMarch4At050607Utc = 1614834367;

// One parser expectation; when ok is false, sec and nsec stay at zero and are never compared.
struct ParseCase {
  const char* text;
  bool ok;
  int64_t sec = 0;
  int32_t nsec = 0;
};

TEST_F(InstantTest, TimestampsAreToldApartBySize) {
  // Up to 10^9 a number is whole seconds; longer numbers are scaled into nanoseconds by their
  // size, so 13 digits read as milliseconds: 1614834367123 gives second 1614834367 and 123000000
  // ns. Surrounding spaces and a leading plus are allowed, inner letters are not.
  const std::vector<ParseCase> cases = {
      {"0", true, kZeroTimeSec, 0},  // the zero time, not 1970
      {"1", true, 1},
      {"-5", true, -5},
      {"1000000000", true, 1000000000},  // the last value read as seconds
      {"1000000001", true, 1000000001},  // scaled up to nanoseconds: the same second
      {"1614834367", true, 1614834367},
      {"1614834367123", true, 1614834367, 123000000},
      {"1614834367123456", true, 1614834367, 123456000},
      {"1614834367123456789", true, 1614834367, 123456789},
      {"+1614834367", true, 1614834367},
      // Just under 10^18: one more scaling leaves the signed range, which must not wrap.
      {"999999999999999999", true, 9999999999, 999999990},
      {"9223372036854775807", true, 9223372036, 854775807},
      {"9223372036854775808", false},  // beyond 64 bits: no number, and no date either
      {" 1614834367 ", true, 1614834367},
      {"16148x34367", false},
  };
  Pin("Asia/Shanghai");
  for (const auto& c : cases) {
    auto got = ParseInstant(c.text);
    // ASSERT rather than EXPECT: when presence differs, stopping keeps the lines below from
    // dereferencing an empty result.
    ASSERT_EQ(got.has_value(), c.ok) << c.text;
    if (!c.ok) continue;
    EXPECT_EQ(got->sec, c.sec) << c.text;
    EXPECT_EQ(got->nsec, c.nsec) << c.text;
  }
  // Timestamp 0 is the zero time, not the epoch, and FromTimestamp takes milliseconds, as the
  // round trip through UnixMs shows.
  EXPECT_TRUE(FromTimestamp(0).IsZero());
  EXPECT_EQ(FromTimestamp(1614834367123).UnixMs(), 1614834367123);
}

TEST_F(InstantTest, DateTextsInEveryAcceptedSpelling) {
  // kMarch4Shanghai plus 18367 s, the Shanghai instant that every local spelling below must reach.
  const int64_t t = kMarch4Shanghai + 5 * 3600 + 6 * 60 + 7;  // 05:06:07 local
  // Texts without an offset are read in the pinned zone; an offset is subtracted, so 05:06:07
  // -01:30 is 06:36:07 UTC, 5400 s after kMarch4At050607Utc. Missing seconds count as zero (t -
  // 7), fractions take one to nine digits, and calendar checks reject 2021-02-29 and 2021-04-31.
  const std::vector<ParseCase> cases = {
      {"2021-03-04", true, kMarch4Shanghai},
      {"2021/03/04", true, kMarch4Shanghai},
      {"2021.03.04", true, kMarch4Shanghai},
      {"2021-3-4", true, kMarch4Shanghai},
      {"4 Mar 2021", true, kMarch4Shanghai},
      {"04-March-2021", true, kMarch4Shanghai},
      {"4/mar/2021", true, kMarch4Shanghai},
      {"04.MAR.2021", true, kMarch4Shanghai},
      {"  2021-03-04\t", true, kMarch4Shanghai},
      {"2021-03-04 05:06:07", true, t},
      {"2021-03-04T05:06:07", true, t},
      {"2021-03-04   05:06:07", true, t},
      {"4 Mar 2021 05:06:07", true, t},
      {"2021-03-04 05:06", true, t - 7},
      {"2021-03-04 5:06:07", true, t},
      {"2021-03-04 05:06:07.5", true, t, 500000000},
      {"2021-03-04 05:06:07.123456789", true, t, 123456789},
      {"2021-03-04 05:06:07Z", true, kMarch4At050607Utc},
      {"2021-03-04T05:06:07.25Z", true, kMarch4At050607Utc, 250000000},
      {"2021-03-04 05:06:07 UTC", true, kMarch4At050607Utc},
      {"2021-03-04 05:06:07 GMT", true, kMarch4At050607Utc},
      {"2021-03-04 05:06:07 +08:00", true, t},
      {"2021-03-04 05:06:07+0800", true, t},
      {"2021-03-04 05:06:07 +08", true, t},
      {"2021-03-04 05:06:07 +0800 CST", true, t},
      {"2021-03-04 05:06:07 -01:30", true, kMarch4At050607Utc + 5400},
      {"2020-02-29", true, 1582905600},  // leap day
      // Not dates, or fields out of range.
      {"", false},
      {"   ", false},
      {"abc", false},
      {"2021-03/04", false},
      {"2021-02-29", false},
      {"2021-13-01", false},
      {"2021-04-31", false},
      {"2021-00-10", false},
      {"2021-03-04 24:00:00", false},
      {"2021-03-04 10:60:00", false},
      {"2021-03-04 10:00:60", false},
      {"2021-03-04 10", false},
      {"2021-03-04 05:06:07.", false},
      {"2021-03-04 05:06:07.1234567891", false},
      {"2021-03-04 05:06:07 +2400", false},
      {"2021-03-04 05:06:07 +08:00 extra words", false},
      {"2021-03-04 abc", false},
      {"2021-03-04x", false},
      {"4 Foo 2021", false},
      {"4 Ma 2021", false},
      {"Mar 4 2021", false},
      {"21-03-04", false},
  };
  Pin("Asia/Shanghai");
  for (const auto& c : cases) {
    auto got = ParseInstant(c.text);
    // The text is quoted so empty and blank inputs are visible in failure messages.
    ASSERT_EQ(got.has_value(), c.ok) << "\"" << c.text << "\"";
    if (!c.ok) continue;
    EXPECT_EQ(got->sec, c.sec) << c.text;
    EXPECT_EQ(got->nsec, c.nsec) << c.text;
  }
}

TEST_F(InstantTest, LocalFieldsFollowTheZone) {
  Pin("America/New_York");
  // Midnight EST is 05:00 UTC: 1614816000 plus 18000 s gives 1614834000. On 1 July EDT applies, so
  // 08:00 local is 12:00 UTC.
  EXPECT_EQ(ParseInstant("2021-03-04")->sec, 1614834000);           // EST, UTC-5
  EXPECT_EQ(ParseInstant("2021-07-01 08:00:00")->sec, 1625140800);  // EDT, UTC-4
  // An explicit offset does not depend on the zone.
  EXPECT_EQ(ParseInstant("2021-03-04 05:06:07Z")->sec, kMarch4At050607Utc);
}

struct FormatCase {
  const char* zone;
  Instant t;
  const char* local;
  const char* long_form;
};

TEST_F(InstantTest, FormsPrintTheLocalZone) {
  // 1614805567 is kMarch4At050607Utc less 8 h, which is 05:06:07 in Shanghai. The long form drops
  // trailing zeros from the fraction and omits a zero fraction, so 123 ms prints .123 and 500 ns
  // prints .0000005. The zero time prints as UTC in every zone.
  const std::vector<FormatCase> cases = {
      {"Asia/Shanghai", FromTimestamp(1614805567123), "2021-03-04 05:06:07",
       "2021-03-04 05:06:07.123 +0800 CST"},
      {"Asia/Shanghai", Instant{1614805567, 0}, "2021-03-04 05:06:07",
       "2021-03-04 05:06:07 +0800 CST"},
      {"Asia/Shanghai", Instant{1614805567, 500}, "2021-03-04 05:06:07",
       "2021-03-04 05:06:07.0000005 +0800 CST"},
      {"America/New_York", Instant{1625140800, 0}, "2021-07-01 08:00:00",
       "2021-07-01 08:00:00 -0400 EDT"},
      {"America/New_York", Instant{1614834000, 0}, "2021-03-04 00:00:00",
       "2021-03-04 00:00:00 -0500 EST"},
      {"Asia/Kolkata", Instant{1614834367, 0}, "2021-03-04 10:36:07",
       "2021-03-04 10:36:07 +0530 IST"},
      {"UTC", Instant{1614834367, 0}, "2021-03-04 05:06:07", "2021-03-04 05:06:07 +0000 UTC"},
      // The zero time stays itself in every zone.
      {"Asia/Shanghai", Instant{}, "0001-01-01 00:00:00", "0001-01-01 00:00:00 +0000 UTC"},
      {"America/New_York", FromTimestamp(0), "0001-01-01 00:00:00",
       "0001-01-01 00:00:00 +0000 UTC"},
  };
  for (const auto& c : cases) {
    // Pinned per case because the cases span several zones; the fixture restores the host zone
    // once the test ends.
    Pin(c.zone);
    EXPECT_EQ(FormatLocal(c.t), c.local) << c.zone << " " << c.t.sec;
    EXPECT_EQ(FormatLong(c.t), c.long_form) << c.zone << " " << c.t.sec;
    // The long form reads back as the same instant.
    auto back = ParseInstant(FormatLong(c.t));
    ASSERT_TRUE(back) << FormatLong(c.t);
    // Reparsing must give the same sec and nsec, so the long form has to keep every nonzero
    // fraction digit and an offset the parser accepts.
    EXPECT_EQ(*back, c.t) << FormatLong(c.t);
  }
}

}  // namespace
}  // namespace opsdesk::platform::time
