// Lifetime value over seeded registrations and payment orders on the test server, on fixed days:
// the records of both scopes, runs that find everything stored, runs that end on a failed read,
// an outage in the middle of a run and the run that completes it, and the jobs through the
// application context with "startday" from the configuration.
#include "library/task/ltv.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <map>
#include <set>
#include <string>
#include <thread>
#include <tuple>
#include <vector>

#include "app/context/context.h"
#include "integration/task/seed.h"
#include "library/mongo/mgo.h"
#include "platform/config/config.h"
#include "platform/log/log.h"
#include "platform/time/time.h"
#include "support/http_text.h"
#include "support/mongo_fixture.h"
#include "support/private_ferret.h"

namespace opsdesk::library::task {
namespace {

using mongo::Document;
using mongo::Mgo;
using mongo::Value;
using platform::time::Date;
namespace ptime = platform::time;

using namespace seed;  // NOLINT

// A paid order of money cents (status and handle status 1 unless given).
Document Paid(int32_t uid, int32_t region, int32_t money, const std::string& creattime,
              int32_t status = 1, int32_t handled = 1) {
  return Order(uid, region, creattime, status, handled, money);
}

// (creatday, day) -> (newuser, dayamount); a pair stored twice fails the test.
using Figures = std::map<std::pair<std::string, int64_t>, std::pair<int64_t, int64_t>>;

Figures Read(const Mgo& m) {
  Figures out;
  auto docs = m.FindAllDocs(Document{});
  EXPECT_TRUE(docs.ok()) << docs.error();
  if (!docs.ok()) return out;
  for (const auto& d : *docs) {
    auto key = std::make_pair(*d.Find("creatday")->GetString(), *d.Find("day")->ToInt64());
    EXPECT_EQ(out.count(key), 0u) << m.collection() << ": pair stored twice: " << key.first << " "
                                  << key.second;
    out[key] = {*d.Find("newuser")->ToInt64(), *d.Find("dayamount")->ToInt64()};
  }
  return out;
}

class Ltv : public testing::MongoTest {
 protected:
  Mgo H(const std::string& collection) { return Mgo(db().name(), collection, db().pool()); }
  LtvStores Stores() { return LtvStores{H("logRegister"), H("pay"), H("ltv")}; }
  void Insert(const Mgo& m, const std::vector<Document>& docs) {
    for (const auto& d : docs) {
      auto r = m.Insert(d, mongo::Report::Silent);
      ASSERT_TRUE(r.ok()) << r.error();
    }
  }
  Status Run(PairScope scope, const char* first, const char* today) {
    platform::log::Capture capture;
    Status st = RunLtv(Stores(), scope, Day(first), Day(today), *clock_);
    printed_ = capture.Lines();
    return st;
  }

  // Three registration days, the 2nd without any. Player 2 registered twice (its orders count
  // once), player 5 on servers 1 and 2; player 1 pays twice 600 cents on 03-03, player 3
  // (registered on server 2) pays on region 1, player 2's second order is not handled.
  void SeedThreeDays() {
    Insert(H("logRegister"),
           {Reg(1, "1", Ms("2024-03-01 00:00:00")), Reg(2, "1", Ms("2024-03-01 08:00:00")),
            Reg(2, "1", Ms("2024-03-01 09:00:00")), Reg(3, "2", Ms("2024-03-01 12:00:00")),
            Reg(5, "1", Ms("2024-03-01 13:00:00")), Reg(5, "2", Ms("2024-03-01 14:00:00")),
            Reg(4, "1", Ms("2024-03-03 23:59:59", 999)),
            // outside the walk: before the first day, and today
            Reg(8, "1", Ms("2024-02-29 23:59:59", 999)), Reg(9, "1", Ms("2024-03-04 00:00:00"))});
    Insert(H("pay"),
           {Paid(1, 1, 100, "2024-03-01 00:00:00"), Paid(2, 1, 250, "2024-03-01 23:59:59"),
            Paid(2, 1, 999, "2024-03-01 12:00:00", 1, 0), Paid(5, 2, 40, "2024-03-01 15:00:00"),
            Paid(5, 2, 999, "2024-03-02 15:00:00", 0, 1), Paid(1, 1, 600, "2024-03-03 10:00:00"),
            Paid(1, 1, 600, "2024-03-03 11:00:00"), Paid(3, 1, 70, "2024-03-03 12:00:00"),
            Paid(4, 1, 5, "2024-03-03 23:59:59"), Paid(8, 1, 999, "2024-03-03 12:00:00"),
            Paid(1, 1, 999, "2024-03-04 00:00:00")});
  }

  std::shared_ptr<ptime::ManualClock> clock_ =
      std::make_shared<ptime::ManualClock>(Ms("2024-03-04 01:00:00"));
  std::vector<std::string> printed_;
};

TEST_F(Ltv, AllServersEveryPairWithItsAmount) {
  SeedThreeDays();
  ASSERT_TRUE(Run(PairScope::AllServers, "2024-03-01", "2024-03-04").ok());
  EXPECT_EQ(printed_, std::vector<std::string>{"StatisticalLTV end"});
  EXPECT_EQ(Read(H("ltv")), (Figures{{{"2024-03-01", 0}, {6, 390}},   // 100 + 250 + 40
                                     {{"2024-03-01", 1}, {6, 0}},     // 5's order unpaid
                                     {{"2024-03-01", 2}, {6, 1270}},  // 600 + 600 + 3's 70
                                     {{"2024-03-02", 0}, {0, 0}},     // no registrations
                                     {{"2024-03-02", 1}, {0, 0}},
                                     {{"2024-03-03", 0}, {1, 5}}}));
}

TEST_F(Ltv, PerServerCountsOnlyTheOrdersOfTheRegistrationsServer) {
  SeedThreeDays();
  ASSERT_TRUE(Run(PairScope::PerServer, "2024-03-01", "2024-03-04").ok());
  EXPECT_EQ(printed_, std::vector<std::string>{"StatisticalLTV_Server end"});
  // Player 3 registered on 2 and paid on region 1: counted on neither; player 5 on server 2 only
  // through its region-2 order. The day without registrations has no records.
  EXPECT_EQ(Read(H("ltv_1")), (Figures{{{"2024-03-01", 0}, {4, 350}},
                                       {{"2024-03-01", 1}, {4, 0}},
                                       {{"2024-03-01", 2}, {4, 1200}},
                                       {{"2024-03-03", 0}, {1, 5}}}));
  EXPECT_EQ(Read(H("ltv_2")), (Figures{{{"2024-03-01", 0}, {2, 40}},
                                       {{"2024-03-01", 1}, {2, 0}},
                                       {{"2024-03-01", 2}, {2, 0}}}));
  EXPECT_TRUE(Read(H("ltv")).empty());
}

TEST_F(Ltv, RecordsKeepTheirKeysInOrderAndTheirKinds) {
  SeedThreeDays();
  ASSERT_TRUE(Run(PairScope::AllServers, "2024-03-03", "2024-03-04").ok());
  ASSERT_TRUE(Run(PairScope::PerServer, "2024-03-03", "2024-03-04").ok());
  for (const char* collection : {"ltv", "ltv_1"}) {
    auto docs = H(collection).FindAllDocs(Document{});
    ASSERT_TRUE(docs.ok());
    ASSERT_EQ(docs->size(), 1u) << collection;
    const Document& d = docs->front();
    EXPECT_EQ(d.Keys(), (std::vector<std::string>{"_id", "creatday", "newuser", "day", "dayamount",
                                                  "logTime"}))
        << collection;
    EXPECT_EQ(d.Find("_id")->kind(), Value::Kind::ObjectId);
    EXPECT_EQ(*d.Find("creatday")->GetString(), "2024-03-03");
    for (const char* k : {"newuser", "day"})
      EXPECT_EQ(d.Find(k)->kind(), Value::Kind::Int32) << collection << " " << k;
    for (const char* k : {"dayamount", "logTime"})
      EXPECT_EQ(d.Find(k)->kind(), Value::Kind::Int64) << collection << " " << k;
    EXPECT_EQ(*d.Find("logTime")->ToInt64(), clock_->NowMs());
  }
}

TEST_F(Ltv, ASecondRunWritesNothingAndTheNextDayOnePairPerDay) {
  SeedThreeDays();
  for (auto scope : {PairScope::AllServers, PairScope::PerServer})
    ASSERT_TRUE(Run(scope, "2024-03-01", "2024-03-04").ok());
  const auto ids = [&](const char* c) {
    std::set<std::string> out;
    auto docs = H(c).FindAllDocs(Document{});
    EXPECT_TRUE(docs.ok());
    if (docs.ok()) {
      for (const auto& d : *docs) out.insert(d.Find("_id")->ToJson().dump());
    }
    return out;
  };
  const auto before = ids("ltv");
  const auto before_1 = ids("ltv_1");
  for (auto scope : {PairScope::AllServers, PairScope::PerServer})
    ASSERT_TRUE(Run(scope, "2024-03-01", "2024-03-04").ok());
  EXPECT_EQ(ids("ltv"), before);
  EXPECT_EQ(ids("ltv_1"), before_1);

  // A day later: each registration day gains the offset of the new yesterday (with that later
  // moment as its logTime), the new yesterday its offset 0.
  const int64_t first_run = clock_->NowMs();
  clock_->Advance(int64_t{86400} * 1000);
  for (auto scope : {PairScope::AllServers, PairScope::PerServer})
    ASSERT_TRUE(Run(scope, "2024-03-01", "2024-03-05").ok());
  auto all = Read(H("ltv"));
  EXPECT_EQ(all.size(), 10u);
  EXPECT_EQ(all.at({"2024-03-01", 3}), std::make_pair(6L, 999L));  // player 1 on the 4th
  EXPECT_EQ(Read(H("ltv_1")).size(), 7u);  // 03-01: 0..3, 03-03: 0, 1, 03-04: 0
  auto docs = H("ltv").FindAllDocs(Document{});
  ASSERT_TRUE(docs.ok());
  for (const auto& d : *docs) {
    const bool new_pair = ptime::DaysBetween(Day(d.Find("creatday")->GetString()->c_str()),
                                             Day("2024-03-04")) == *d.Find("day")->ToInt64();
    EXPECT_EQ(*d.Find("logTime")->ToInt64(), new_pair ? clock_->NowMs() : first_run)
        << *d.Find("creatday")->GetString() << " " << *d.Find("day")->ToInt64();
  }
}

TEST_F(Ltv, StartdayYesterdayTodayOrLater) {
  SeedThreeDays();
  struct Case {
    const char* first;
    size_t pairs;
  } cases[] = {{"2024-03-03", 1}, {"2024-03-04", 0}, {"2024-03-09", 0}};
  for (const auto& c : cases) {
    for (const char* coll : {"ltv", "ltv_1"})
      (void)H(coll).DeleteAll(Document{}, mongo::Report::Silent);
    // Every run ends with its end line, also one that finds nothing to compute.
    ASSERT_TRUE(Run(PairScope::AllServers, c.first, "2024-03-04").ok());
    EXPECT_EQ(printed_, std::vector<std::string>{"StatisticalLTV end"}) << c.first;
    ASSERT_TRUE(Run(PairScope::PerServer, c.first, "2024-03-04").ok());
    EXPECT_EQ(printed_, std::vector<std::string>{"StatisticalLTV_Server end"}) << c.first;
    for (const char* coll : {"ltv", "ltv_1"})
      EXPECT_EQ(Read(H(coll)).size(), c.pairs) << c.first << " " << coll;
  }
}

TEST_F(Ltv, BadServerIdIsSkippedTheOthersGoOn) {
  Insert(H("logRegister"),
         {Reg(1, "1", Ms("2024-03-03 10:00:00")), Reg(2, "a.b", Ms("2024-03-03 10:00:00")),
          Reg(3, "x y", Ms("2024-03-03 10:00:00"))});
  ASSERT_TRUE(Run(PairScope::PerServer, "2024-03-03", "2024-03-04").ok());
  EXPECT_EQ(Read(H("ltv_1")).size(), 1u);
  std::string all;
  for (const auto& l : printed_) all += l + "\n";
  EXPECT_NE(all.find("[WARN] StatisticalLTV_Server: server id \"a.b\" skipped"), std::string::npos)
      << all;
  EXPECT_NE(all.find("[WARN] StatisticalLTV_Server: server id \"x y\" skipped"), std::string::npos)
      << all;
  EXPECT_EQ(printed_.back(), "StatisticalLTV_Server end");
}

// Whichever read fails, the run ends with its reason and nothing is written: no zero amount, and
// no pair whose existence could not be checked.
TEST_F(Ltv, AFailedReadEndsTheRunBeforeItWrites) {
  SeedThreeDays();
  auto dead = platform::mongo::Pool::Create("mongodb://127.0.0.1:" + testing::ClosedPort() +
                                            "/?serverSelectionTimeoutMS=200&connectTimeoutMS=200");
  ASSERT_TRUE(dead.ok());
  const auto Dead = [&](const char* c) { return Mgo(db().name(), c, dead.value()); };
  struct Case {
    const char* name;
    LtvStores stores;
  } cases[] = {
      {"registrations", {Dead("logRegister"), H("pay"), H("ltv")}},
      {"orders", {H("logRegister"), Dead("pay"), H("ltv")}},
      {"stored pairs", {H("logRegister"), H("pay"), Dead("ltv")}},
  };
  for (const auto& c : cases) {
    for (auto scope : {PairScope::AllServers, PairScope::PerServer}) {
      platform::log::Capture capture;
      Status st = RunLtv(c.stores, scope, Day("2024-03-01"), Day("2024-03-04"), *clock_);
      EXPECT_FALSE(st.ok()) << c.name;
      const auto lines = capture.Lines();
      EXPECT_FALSE(lines.empty()) << c.name << ": the failed read is printed";
      for (const auto& l : lines) EXPECT_EQ(l.find(" end"), std::string::npos) << c.name << l;
    }
    for (const char* coll : {"ltv", "ltv_1", "ltv_2"})
      EXPECT_TRUE(Read(H(coll)).empty()) << c.name << " " << coll;
  }
}

// A registration record without its embedded document ends the run before it writes.
TEST_F(Ltv, ARegistrationWithoutItsDocumentEndsTheRun) {
  SeedThreeDays();
  // An array of documents: the time filter matches it, the record has no "register" document.
  Insert(H("logRegister"),
         {Document{{"register", mongo::Array{Document{
                                    {"uid", 1}, {"registerTime", Ms("2024-03-02 08:00:00")}}}}}});
  for (auto scope : {PairScope::AllServers, PairScope::PerServer}) {
    Status st = Run(scope, "2024-03-01", "2024-03-04");
    ASSERT_FALSE(st.ok());
    EXPECT_NE(st.error().find("register"), std::string::npos) << st.error();
  }
  for (const char* coll : {"ltv", "ltv_1", "ltv_2"}) EXPECT_TRUE(Read(H(coll)).empty()) << coll;
}

// The store goes away in the middle of a long run and comes back: the run ends, what it wrote
// stays, and the next run writes every missing pair once, with the amounts of an uninterrupted
// run.
TEST_F(Ltv, StoreOutageMidRun) {
  constexpr int kDays = 25;
  const Date first = Day("2024-01-01");
  const Date today = ptime::AddDays(first, kDays);
  std::vector<Document> regs, orders;
  for (int d = 0; d < kDays; ++d) {
    const auto w = ptime::LocalDayWindow(ptime::AddDays(first, d));
    for (int p = 0; p < 4; ++p) {
      const int32_t uid = d * 10 + p;
      regs.push_back(Reg(uid, p % 2 ? "1" : "2", w.start_ms + p * 1000));
      for (int later = d; later < kDays; later += 1 + p) {
        const std::string day = ptime::FormatDate(ptime::AddDays(first, later));
        orders.push_back(Paid(uid, p % 2 ? 1 : 2, 100 * (p + 1) + later, day + " 12:00:00"));
      }
    }
  }
  // The reference: the same logs on the shared server, one uninterrupted run.
  Insert(H("logRegister"), regs);
  Insert(H("pay"), orders);
  {
    platform::log::Capture capture;
    ASSERT_TRUE(RunLtv(Stores(), PairScope::AllServers, first, today, *clock_).ok());
  }
  const Figures expected = Read(H("ltv"));
  ASSERT_EQ(expected.size(), static_cast<size_t>(kDays * (kDays + 1) / 2));

  testing::PrivateFerret ferret;
  ferret.Start();
  auto pool = platform::mongo::Pool::Create(ferret.Uri());
  ASSERT_TRUE(pool.ok());
  const auto P = [&](const char* c) { return Mgo("outage", c, pool.value()); };
  for (const auto& [c, docs] :
       {std::make_pair("logRegister", &regs), std::make_pair("pay", &orders)}) {
    for (const auto& d : *docs) ASSERT_TRUE(P(c).Insert(d, mongo::Report::Silent).ok());
  }
  const LtvStores stores{P("logRegister"), P("pay"), P("ltv")};
  Status first_run = Ok();
  {
    platform::log::Capture capture;  // the failed reads and inserts are printed
    std::atomic<bool> done{false};
    std::thread run([&] {
      first_run = RunLtv(stores, PairScope::AllServers, first, today, *clock_);
      done = true;
    });
    // Let it write a few days' pairs, then take the server away.
    while (!done) {
      auto n = P("ltv").CountDocuments(Document{}, mongo::Report::Silent);
      if (n.ok() && n.count >= 20) break;
      std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    ferret.Kill();
    run.join();
  }
  ASSERT_FALSE(first_run.ok()) << "the run ended before the server went away";
  ferret.Start();
  Status second = Status::Fail("not run");
  for (int i = 0; i < 40; ++i) {  // the driver finds the server again within a few seconds
    platform::log::Capture capture;
    second = RunLtv(stores, PairScope::AllServers, first, today, *clock_);
    if (second.ok()) break;
    std::this_thread::sleep_for(std::chrono::milliseconds(250));
  }
  ASSERT_TRUE(second.ok()) << second.error();
  EXPECT_EQ(Read(P("ltv")), expected);
}

// The jobs read the game's logs in "db.core", write into "db.login", from "startday" as the
// configuration holds it at the run; without a usable "startday" a run ends before any read.
TEST(LtvJobs, StartdayFromTheConfigurationAndTheContextsDatabases) {
  testing::MongoDatabase core("core");
  testing::MongoDatabase stats("stats");
  ConfigGuard guard;
  Mgo reg(core.name(), "logRegister", core.pool());
  Mgo pay(core.name(), "pay", core.pool());
  ASSERT_TRUE(reg.InsertOne(Reg(1, "1", Ms("2024-03-03 10:00:00"))).ok());
  ASSERT_TRUE(pay.InsertOne(Paid(1, 1, 600, "2024-03-03 11:00:00")).ok());
  auto ctx = app::MakeContext(
      Config("[db]\ncore = \"" + core.name() + "\"\nlogin = \"" + stats.name() + "\"\n"),
      core.pool());
  const ptime::ManualClock clock(Ms("2024-03-04 01:00:00"));

  struct Case {
    const char* line;
    const char* says;
  } bad[] = {
      {"url-path = \"\"", "StatisticalLTV: startday is not configured"},
      {"startday = \"2024-3-1\"",
       "StatisticalLTV: startday \"2024-3-1\" is not a date (year-month-day)"},
  };
  for (const auto& c : bad) {
    platform::config::Set(Config(std::string(c.line) + "\n"));
    platform::log::Capture capture;
    Status st = StatisticalLTV(*ctx, clock);
    ASSERT_FALSE(st.ok()) << c.line;
    EXPECT_NE(st.error().find(c.says), std::string::npos) << st.error();
    Status by_server = StatisticalLTV_Server(*ctx, clock);
    ASSERT_FALSE(by_server.ok());
    EXPECT_EQ(by_server.error().rfind("StatisticalLTV_Server: startday", 0), 0u)
        << by_server.error();
    EXPECT_TRUE(capture.Lines().empty()) << c.line;
  }

  platform::config::Set(Config("startday = \"2024-03-02\"\n"));
  platform::log::Capture capture;
  ASSERT_TRUE(StatisticalLTV(*ctx, clock).ok());
  ASSERT_TRUE(StatisticalLTV_Server(*ctx, clock).ok());
  EXPECT_EQ(capture.Lines(),
            (std::vector<std::string>{"StatisticalLTV end", "StatisticalLTV_Server end"}));
  EXPECT_EQ(Read(Mgo(stats.name(), "ltv", stats.pool())), (Figures{{{"2024-03-02", 0}, {0, 0}},
                                                                   {{"2024-03-02", 1}, {0, 0}},
                                                                   {{"2024-03-03", 0}, {1, 600}}}));
  EXPECT_EQ(Read(Mgo(stats.name(), "ltv_1", stats.pool())),
            (Figures{{{"2024-03-03", 0}, {1, 600}}}));
}

}  // namespace
}  // namespace opsdesk::library::task
