// The recharge jobs on a fixed clock, on a private MongoDB database.
#include <gtest/gtest.h>

#include <cstdlib>
#include <ctime>
#include <memory>
#include <string>

#include "app/context/context.h"
#include "library/mongo/gameinfo/records.h"
#include "library/task/recharge.h"
#include "platform/config/config.h"
#include "platform/json/writer.h"
#include "platform/log/log.h"
#include "support/mongo_fixture.h"
#include "support/pinned_zone.h"

namespace opsdesk {
namespace {

using library::mongo::Mgo;
using platform::mongo::Document;
using Record = library::mongo::gameinfo::StatisticalRecharge;

// Turns a local calendar time into Unix milliseconds through mktime, in the process's local zone.
// Every call happens inside a test body, while the fixture's zone_ is alive.
int64_t LocalMs(int y, int mo, int d, int h, int mi, int s) {
  std::tm tm{};
  tm.tm_year = y - 1900;
  tm.tm_mon = mo - 1;
  tm.tm_mday = d;
  tm.tm_hour = h;
  tm.tm_min = mi;
  tm.tm_sec = s;
  // -1 lets mktime decide whether daylight saving applies to that date. A fixed 0 would shift
  // summer instants by an hour.
  tm.tm_isdst = -1;
  return static_cast<int64_t>(std::mktime(&tm)) * 1000;
}

class RechargeJobs : public testing::MongoTest {
 protected:
  // Declared before ctx_, so the zone is in place before SetUp builds the context and before any
  // test converts a time.
  testing::ScopedZone zone_{testing::kTestZone};

  void SetUp() override {
    // Points both the core and the login database names at the private test database, so every
    // handle the jobs read or write lands in it.
    auto config = platform::config::Parse("[db]\ncore = \"" + db().name() + "\"\nlogin = \"" +
                                          db().name() + "\"\n");
    ctx_ = app::MakeContext(*config, db().pool());
  }

  void Register(int uid, int64_t ms) {
    ASSERT_TRUE(ctx_->game.ModelRegister
                    .InsertOne(Document{{"register", Document{{"uid", uid},
                                                              {"openId", "a" + std::to_string(uid)},
                                                              {"serverId", "1"},
                                                              {"registerTime", ms}}}})
                    .ok());
  }
  // Status 1 with handle status 1 is the pair the jobs count. Tests pass handled = 0 to show a
  // paid order being left out.
  void Order(int uid, int region, int money, const std::string& creattime, int status = 1,
             int handled = 1) {
    library::mongo::gameinfo::Pay p;
    p.Id = platform::mongo::ObjectId::Generate();
    p.Uid = uid;
    p.Region = region;
    p.Money = money;
    p.Creattime = creattime;
    p.Status = status;
    p.Handlestatus = handled;
    ASSERT_TRUE(ctx_->game.ModelPay.InsertRecord(p).ok());
  }
  // The stored figures of one day as "n_new a_new c_new | n_all a_all c_all".
  std::string Figures(const std::string& day, const std::string& region = "") {
    // An empty region reads the all-servers collection; any other value reads that region's
    // per-server collection.
    const Mgo m = region.empty() ? ctx_->game.ModelStatisticalRecharge
                                 : ctx_->game.ModelStatisticalRecharge.ServerCollection(region);
    // Exactly one document per day is expected, which is how a second run is shown to overwrite
    // rather than append.
    EXPECT_EQ(m.CountDocuments(Document{{"creatday", day}}).value_or(0), 1) << day << " " << region;
    auto r = library::mongo::Decode<Record>(m.FindOne("creatday", day));
    // Returns "none" when the day's document cannot be decoded, so the mismatch shows up in the
    // caller's comparison.
    if (!r) return "none";
    return std::to_string(r->NewRechargeNum) + " " + std::to_string(r->NewRechargeAmount) + " " +
           std::to_string(r->NewRechargeCount) + " | " + std::to_string(r->RechargeNum) + " " +
           std::to_string(r->RechargeAmount) + " " + std::to_string(r->RechargeCount);
  }

  std::shared_ptr<app::Context> ctx_;
};

TEST_F(RechargeJobs, CountsTheDaysPayersForAllServersAndEachRegion) {
  Register(1, LocalMs(2024, 3, 5, 9, 0, 0));  // today's registrant
  Register(2, LocalMs(2024, 3, 4, 9, 0, 0));  // yesterday's
  for (int i = 0; i < 3; ++i) Order(1, 7, 600, "2024-03-05 10:0" + std::to_string(i) + ":00");
  Order(2, 7, 100, "2024-03-05 11:00:00");
  Order(2, 8, 50, "2024-03-05 12:00:00");         // the same player in a second region
  Order(1, 7, 999, "2024-03-05 13:00:00", 1, 0);  // paid, not handled: counted nowhere
  Order(1, 7, 999, "2024-03-06 00:00:00");        // tomorrow's

  // Orders at 13:00 and later sit after this clock, but the unhandled one is excluded by its
  // handle status, and the next day's order by its date.
  const platform::time::ManualClock noon(LocalMs(2024, 3, 5, 12, 30, 0));
  platform::log::Capture out;
  ASSERT_TRUE(library::task::StatisticalRecharge(*ctx_, noon).ok());
  ASSERT_TRUE(library::task::StatisticalRecharge_Server(*ctx_, noon).ok());
  EXPECT_EQ(out.Text(platform::log::Stream::Out),
            "StatisticalRecharge end\nStatisticalRecharge_Server end\n");

  // New payers are only uid 1 (registered today): 3 × 600 = 1800 over 3 orders. All payers are
  // uids 1 and 2: 1800 + 100 + 50 = 1950 over 5 orders.
  EXPECT_EQ(Figures("2024-03-05"), "1 1800.000000 3 | 2 1950.000000 5");
  // Region 7 leaves out the 50 paid in region 8: 1800 + 100 = 1900 over 4 orders.
  EXPECT_EQ(Figures("2024-03-05", "7"), "1 1800.000000 3 | 2 1900.000000 4");
  // Uid 2 registered yesterday, so region 8 has no new payer and only the 50 order.
  EXPECT_EQ(Figures("2024-03-05", "8"), "0 0.000000 0 | 1 50.000000 1");
  // Amounts are doubles in the store, integers fit in 32 bits.
  EXPECT_EQ(ctx_->game.ModelStatisticalRecharge
                .CountDocuments(Document{{"recharge_amount", Document{{"$type", "double"}}},
                                         {"recharge_num", Document{{"$type", "int"}}}})
                .value_or(0),
            1);

  // A later run overwrites the day's document instead of adding one.
  Order(2, 7, 1, "2024-03-05 12:40:00");
  // The 12:40 order counts although the clock reads 12:30, so the run covers the whole day, not
  // just up to now: 1950 + 1 = 1951 over 6 orders.
  ASSERT_TRUE(library::task::StatisticalRecharge(*ctx_, noon).ok());
  EXPECT_EQ(Figures("2024-03-05"), "1 1800.000000 3 | 2 1951.000000 6");
}

TEST_F(RechargeJobs, TheMidnightRunCompletesThePreviousDay) {
  // Placed after the 23:30 run; only the midnight run's recount of 2024-03-04 can pick it up.
  Order(3, 1, 500, "2024-03-04 23:45:00");  // after the 23:30 run
  const platform::time::ManualClock half_past(LocalMs(2024, 3, 4, 23, 30, 0));
  ASSERT_TRUE(library::task::StatisticalRecharge(*ctx_, half_past).ok());
  const platform::time::ManualClock midnight(LocalMs(2024, 3, 5, 0, 0, 0));
  ASSERT_TRUE(library::task::StatisticalRecharge(*ctx_, midnight).ok());
  ASSERT_TRUE(library::task::StatisticalRecharge_Server(*ctx_, midnight).ok());
  EXPECT_EQ(Figures("2024-03-04"), "0 0.000000 0 | 1 500.000000 1");
  EXPECT_EQ(Figures("2024-03-04", "1"), "0 0.000000 0 | 1 500.000000 1");
  // The midnight run also writes the new day's document, all zeros.
  EXPECT_EQ(Figures("2024-03-05"), "0 0.000000 0 | 0 0.000000 0");  // no order yet: zeros
  // The half-past run of the new day counts only the new day.
  const platform::time::ManualClock later(LocalMs(2024, 3, 5, 0, 30, 0));
  // Stamped on the previous day but inserted after midnight. The 00:30 run does not recount that
  // day, so its total stays 500.
  Order(3, 1, 1, "2024-03-04 23:59:59");
  ASSERT_TRUE(library::task::StatisticalRecharge(*ctx_, later).ok());
  EXPECT_EQ(Figures("2024-03-04"), "0 0.000000 0 | 1 500.000000 1");
}

TEST_F(RechargeJobs, AFailedReadEndsTheRunWithoutWriting) {
  Order(1, 7, 600, "2024-03-05 10:00:00");
  const platform::time::ManualClock noon(LocalMs(2024, 3, 5, 12, 0, 0));
  // Rebuilds the context from the same config, so a bad handle swapped in for one part does not
  // carry into the next.
  auto fresh = [&] { ctx_ = app::MakeContext(ctx_->config, db().pool()); };
  // Orders, registrations and the lookup of the day's document, each unreadable in turn.
  const char* parts[] = {"pay", "register", "figures"};
  for (const char* part : parts) {
    fresh();
    // A database name containing "/" is one MongoDB refuses, so every operation through this
    // handle fails.
    const Mgo bad("bad/name", "x", db().pool());
    if (std::string(part) == "pay") ctx_->game.ModelPay = bad;
    if (std::string(part) == "register") ctx_->game.ModelRegister = bad;
    if (std::string(part) == "figures") ctx_->game.ModelStatisticalRecharge = bad;
    EXPECT_FALSE(library::task::StatisticalRecharge(*ctx_, noon).ok()) << part;
    EXPECT_FALSE(library::task::StatisticalRecharge_Server(*ctx_, noon).ok()) << part;
  }
  fresh();
  // After every failed run, neither the all-servers collection nor region 7's holds any document.
  EXPECT_EQ(ctx_->game.ModelStatisticalRecharge.CountDocuments(Document{}).value_or(0), 0);
  EXPECT_EQ(ctx_->game.ModelStatisticalRecharge.ServerCollection("7")
                .CountDocuments(Document{})
                .value_or(0),
            0);
}

}  // namespace
}  // namespace opsdesk
