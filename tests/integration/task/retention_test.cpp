// Retention and paying retention over seeded registration, login and payment logs on the test
// server, on fixed days: the records of both scopes, runs that find everything stored, runs that
// end on a failed read and the run that completes them afterwards.
#include "library/task/retention.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <map>
#include <set>
#include <stop_token>
#include <string>
#include <thread>
#include <tuple>
#include <vector>

#include "integration/task/seed.h"
#include "library/mongo/mgo.h"
#include "library/task/pair_walk.h"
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

// (creatday, day) -> (newuser, daycount); a pair stored twice fails the test.
using Figures = std::map<std::pair<std::string, int64_t>, std::pair<int64_t, int64_t>>;

class Retention : public testing::MongoTest {
 protected:
  Mgo H(const std::string& collection) { return Mgo(db().name(), collection, db().pool()); }
  RetentionStores Stores() {
    return RetentionStores{H("logRegister"), H("logLogin"), H("pay"), H("luncun"), H("payluncun")};
  }
  void Insert(const Mgo& m, const std::vector<Document>& docs) {
    for (const auto& d : docs) {
      auto r = m.Insert(d, mongo::Report::Silent);
      ASSERT_TRUE(r.ok()) << r.error();
    }
  }
  static Figures Read(const Mgo& m) {
    Figures out;
    auto docs = m.FindAllDocs(Document{});
    EXPECT_TRUE(docs.ok()) << docs.error();
    if (!docs.ok()) return out;
    for (const auto& d : *docs) {
      auto key = std::make_pair(*d.Find("creatday")->GetString(), *d.Find("day")->ToInt64());
      EXPECT_EQ(out.count(key), 0u)
          << m.collection() << ": pair stored twice: " << key.first << " " << key.second;
      out[key] = {*d.Find("newuser")->ToInt64(), *d.Find("daycount")->ToInt64()};
    }
    return out;
  }
  Status Run(RetentionScope scope, const char* first, const char* today) {
    platform::log::Capture capture;
    Status st = RunRetention(Stores(), scope, Day(first), Day(today));
    printed_ = capture.Lines();
    return st;
  }

  // Three registration days. Player 2 registered twice, player 5 on two servers; player 2 logs in
  // on server 2 the next day although registered on 1; the 2nd has no registration at all.
  void SeedThreeDays() {
    Insert(H("logRegister"),
           {Reg(1, "1", Ms("2024-03-01 00:00:00")), Reg(2, "1", Ms("2024-03-01 08:00:00")),
            Reg(2, "1", Ms("2024-03-01 09:00:00")), Reg(3, "2", Ms("2024-03-01 12:00:00")),
            Reg(5, "1", Ms("2024-03-01 13:00:00")), Reg(5, "2", Ms("2024-03-01 14:00:00")),
            Reg(4, "1", Ms("2024-03-03 23:59:59", 999)),
            // outside the walk: before the first day, and today
            Reg(8, "1", Ms("2024-02-29 23:59:59", 999)), Reg(9, "1", Ms("2024-03-04 00:00:00"))});
    Insert(H("logLogin"),
           {Login(1, "1", Ms("2024-03-01 10:00:00")), Login(3, "2", Ms("2024-03-01 23:59:59", 999)),
            Login(5, "1", Ms("2024-03-01 15:00:00")), Login(5, "2", Ms("2024-03-01 16:00:00")),
            Login(1, "1", Ms("2024-03-02 00:00:00")), Login(1, "1", Ms("2024-03-02 10:00:00")),
            Login(2, "2", Ms("2024-03-02 11:00:00")), Login(4, "1", Ms("2024-03-03 23:59:59", 999)),
            Login(7, "1", Ms("2024-03-02 12:00:00")),  // no registrant
            Login(3, "2", Ms("2024-03-04 00:00:00"))});
    Insert(H("pay"), {Order(1, 1, "2024-03-02 00:00:00"), Order(2, 1, "2024-03-02 12:00:00", 1, 0),
                      Order(5, 2, "2024-03-02 13:00:00", 0, 1), Order(3, 2, "2024-03-03 23:59:59"),
                      Order(5, 2, "2024-03-03 08:00:00"), Order(1, 1, "2024-03-04 00:00:00")});
  }

  std::vector<std::string> printed_;
};

TEST_F(Retention, AllServersEveryPairWithItsFigures) {
  SeedThreeDays();
  ASSERT_TRUE(Run(RetentionScope::AllServers, "2024-03-01", "2024-03-04").ok());
  EXPECT_EQ(printed_, std::vector<std::string>{"Liucun end"});
  // newuser counts records (2 twice, 5 twice); daycount distinct players.
  EXPECT_EQ(Read(H("luncun")), (Figures{{{"2024-03-01", 0}, {6, 3}},  // 1, 3, 5
                                        {{"2024-03-01", 1}, {6, 2}},  // 1, 2 (on any server)
                                        {{"2024-03-01", 2}, {6, 0}},
                                        {{"2024-03-02", 0}, {0, 0}},  // a day without registrations
                                        {{"2024-03-02", 1}, {0, 0}},
                                        {{"2024-03-03", 0}, {1, 1}}}));
  EXPECT_EQ(Read(H("payluncun")),
            (Figures{{{"2024-03-01", 0}, {6, 0}},
                     {{"2024-03-01", 1}, {6, 1}},  // 1 (2 unhandled, 5 unpaid)
                     {{"2024-03-01", 2}, {6, 2}},  // 3 and 5
                     {{"2024-03-02", 0}, {0, 0}},
                     {{"2024-03-02", 1}, {0, 0}},
                     {{"2024-03-03", 0}, {1, 0}}}));
}

// The registration scan ends once the job is asked to stop, so a shutdown does not wait for it;
// without a request it reads every registrant of the days.
TEST_F(Retention, TheRegistrationScanEndsOnAStopRequest) {
  SeedThreeDays();
  std::stop_source source;
  auto read = ReadRegistrants(H("logRegister"), PairScope::AllServers, Day("2024-03-01"), 3,
                              "Liucun", source.get_token());
  ASSERT_TRUE(read.ok()) << read.error();
  EXPECT_EQ((*read)[0].at("").records, 6);
  source.request_stop();
  read = ReadRegistrants(H("logRegister"), PairScope::AllServers, Day("2024-03-01"), 3, "Liucun",
                         source.get_token());
  ASSERT_FALSE(read.ok());
  EXPECT_EQ(read.error(), "Liucun: stopped");
}

TEST_F(Retention, PerServerEachServerByItself) {
  SeedThreeDays();
  ASSERT_TRUE(Run(RetentionScope::PerServer, "2024-03-01", "2024-03-04").ok());
  EXPECT_EQ(printed_, std::vector<std::string>{"LiucunByServer end"});
  // Player 5 counts on both servers; player 2's login on server 2 does not count for server 1.
  EXPECT_EQ(Read(H("luncun_1")), (Figures{{{"2024-03-01", 0}, {4, 2}},  // 1, 5
                                          {{"2024-03-01", 1}, {4, 1}},  // 1
                                          {{"2024-03-01", 2}, {4, 0}},
                                          {{"2024-03-03", 0}, {1, 1}}}));
  EXPECT_EQ(Read(H("luncun_2")), (Figures{{{"2024-03-01", 0}, {2, 2}},  // 3, 5
                                          {{"2024-03-01", 1}, {2, 0}},
                                          {{"2024-03-01", 2}, {2, 0}}}));
  EXPECT_EQ(Read(H("payluncun_1")), (Figures{{{"2024-03-01", 0}, {4, 0}},
                                             {{"2024-03-01", 1}, {4, 1}},
                                             {{"2024-03-01", 2}, {4, 0}},
                                             {{"2024-03-03", 0}, {1, 0}}}));
  EXPECT_EQ(Read(H("payluncun_2")), (Figures{{{"2024-03-01", 0}, {2, 0}},
                                             {{"2024-03-01", 1}, {2, 0}},
                                             {{"2024-03-01", 2}, {2, 2}}}));
  EXPECT_TRUE(Read(H("luncun")).empty());
}

TEST_F(Retention, RecordsKeepTheirKeysInOrderAndTheirKinds) {
  SeedThreeDays();
  ASSERT_TRUE(Run(RetentionScope::AllServers, "2024-03-03", "2024-03-04").ok());
  ASSERT_TRUE(Run(RetentionScope::PerServer, "2024-03-03", "2024-03-04").ok());
  for (const char* collection : {"luncun", "payluncun", "luncun_1", "payluncun_1"}) {
    auto docs = H(collection).FindAllDocs(Document{});
    ASSERT_TRUE(docs.ok());
    ASSERT_EQ(docs->size(), 1u) << collection;
    const Document& d = docs->front();
    EXPECT_EQ(d.Keys(), (std::vector<std::string>{"_id", "creatday", "newuser", "day", "daycount",
                                                  "logTime"}))
        << collection;
    EXPECT_EQ(d.Find("_id")->kind(), Value::Kind::ObjectId);
    EXPECT_EQ(*d.Find("creatday")->GetString(), "2024-03-03");
    for (const char* k : {"newuser", "day", "daycount"})
      EXPECT_EQ(d.Find(k)->kind(), Value::Kind::Int32) << collection << " " << k;
    EXPECT_EQ(*d.Find("logTime")->GetString(), "");
  }
}

TEST_F(Retention, ASecondRunWritesNothingAndTheNextDayOnePairPerDay) {
  SeedThreeDays();
  for (auto scope : {RetentionScope::AllServers, RetentionScope::PerServer})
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
  const auto before = ids("luncun");
  const auto before_1 = ids("payluncun_1");
  for (auto scope : {RetentionScope::AllServers, RetentionScope::PerServer})
    ASSERT_TRUE(Run(scope, "2024-03-01", "2024-03-04").ok());
  EXPECT_EQ(ids("luncun"), before);
  EXPECT_EQ(ids("payluncun_1"), before_1);

  // A day later: each registration day gains its offset of the new yesterday, and the new
  // yesterday its offset 0 (only the all-servers scope writes a day without registrations).
  for (auto scope : {RetentionScope::AllServers, RetentionScope::PerServer})
    ASSERT_TRUE(Run(scope, "2024-03-01", "2024-03-05").ok());
  auto all = Read(H("luncun"));
  EXPECT_EQ(all.size(), 10u);
  EXPECT_EQ(all[std::make_pair(std::string("2024-03-01"), int64_t{3})], std::make_pair(6L, 1L));
  EXPECT_EQ(all[std::make_pair(std::string("2024-03-04"), int64_t{0})], std::make_pair(1L, 0L));
  EXPECT_EQ(Read(H("payluncun")).size(), 10u);
  auto server_2 = Read(H("luncun_2"));
  EXPECT_EQ(server_2.size(), 4u);  // 03-01 offsets 0 to 3
  EXPECT_EQ(server_2[std::make_pair(std::string("2024-03-01"), int64_t{3})],
            std::make_pair(2L, 1L));          // player 3 on the 4th
  EXPECT_EQ(Read(H("luncun_1")).size(), 7u);  // 03-01: 0..3, 03-03: 0, 1, 03-04: 0
}

TEST_F(Retention, StartdayYesterdayTodayOrLater) {
  SeedThreeDays();
  struct Case {
    const char* first;
    size_t pairs;
  } cases[] = {{"2024-03-03", 1}, {"2024-03-04", 0}, {"2024-03-09", 0}};
  for (const auto& c : cases) {
    for (const char* coll : {"luncun", "payluncun", "luncun_1", "payluncun_1"})
      (void)H(coll).DeleteAll(Document{}, mongo::Report::Silent);
    // Every run ends with its end line, also one that finds nothing to compute.
    ASSERT_TRUE(Run(RetentionScope::AllServers, c.first, "2024-03-04").ok());
    EXPECT_EQ(printed_, std::vector<std::string>{"Liucun end"}) << c.first;
    ASSERT_TRUE(Run(RetentionScope::PerServer, c.first, "2024-03-04").ok());
    EXPECT_EQ(printed_, std::vector<std::string>{"LiucunByServer end"}) << c.first;
    for (const char* coll : {"luncun", "payluncun", "luncun_1", "payluncun_1"})
      EXPECT_EQ(Read(H(coll)).size(), c.pairs) << c.first << " " << coll;
  }
}

// A pair whose paying-retention record was lost gets it, and only it; a paying-retention record
// left without its retention record is not written a second time.
TEST_F(Retention, CompletesAPairStoredInOneCollectionOnly) {
  SeedThreeDays();
  Insert(H("luncun"), {Document{{"creatday", "2024-03-03"},
                                {"newuser", 1},
                                {"day", 0},
                                {"daycount", 1},
                                {"logTime", ""}}});
  Insert(H("payluncun"), {Document{{"creatday", "2024-03-02"},
                                   {"newuser", 0},
                                   {"day", 1},
                                   {"daycount", 0},
                                   {"logTime", ""}}});
  ASSERT_TRUE(Run(RetentionScope::AllServers, "2024-03-01", "2024-03-04").ok());
  EXPECT_EQ(Read(H("luncun")).size(), 6u);
  EXPECT_EQ(Read(H("payluncun")).size(), 6u);
}

TEST_F(Retention, BadServerIdIsSkippedTheOthersGoOn) {
  Insert(H("logRegister"),
         {Reg(1, "1", Ms("2024-03-03 10:00:00")), Reg(2, "a.b", Ms("2024-03-03 10:00:00")),
          Reg(3, "x y", Ms("2024-03-03 10:00:00")),
          Document{{"register", Document{{"uid", 4},
                                         {"serverId", 4},
                                         {"registerTime", Ms("2024-03-03 10:00:00")}}}}});
  ASSERT_TRUE(Run(RetentionScope::PerServer, "2024-03-03", "2024-03-04").ok());
  EXPECT_EQ(Read(H("luncun_1")).size(), 1u);
  std::string all;
  for (const auto& l : printed_) all += l + "\n";
  EXPECT_NE(all.find("[WARN] LiucunByServer: server id \"a.b\" skipped"), std::string::npos) << all;
  EXPECT_NE(all.find("[WARN] LiucunByServer: server id \"x y\" skipped"), std::string::npos) << all;
  EXPECT_NE(all.find("[WARN] LiucunByServer: 1 registrations without a server id text left out"),
            std::string::npos)
      << all;
  EXPECT_EQ(printed_.back(), "LiucunByServer end");
}

// Whichever read fails, the run ends with its reason and nothing is written: no zero figure, and
// no pair whose existence could not be checked.
TEST_F(Retention, AFailedReadEndsTheRunBeforeItWrites) {
  SeedThreeDays();
  auto dead = platform::mongo::Pool::Create("mongodb://127.0.0.1:" + testing::ClosedPort() +
                                            "/?serverSelectionTimeoutMS=200&connectTimeoutMS=200");
  ASSERT_TRUE(dead.ok());
  const auto Dead = [&](const char* c) { return Mgo(db().name(), c, dead.value()); };
  struct Case {
    const char* name;
    RetentionStores stores;
  } cases[] = {
      {"registrations",
       {Dead("logRegister"), H("logLogin"), H("pay"), H("luncun"), H("payluncun")}},
      {"logins", {H("logRegister"), Dead("logLogin"), H("pay"), H("luncun"), H("payluncun")}},
      {"orders", {H("logRegister"), H("logLogin"), Dead("pay"), H("luncun"), H("payluncun")}},
      {"stored pairs", {H("logRegister"), H("logLogin"), H("pay"), Dead("luncun"), H("payluncun")}},
      {"stored paying pairs",
       {H("logRegister"), H("logLogin"), H("pay"), H("luncun"), Dead("payluncun")}},
  };
  for (const auto& c : cases) {
    for (auto scope : {RetentionScope::AllServers, RetentionScope::PerServer}) {
      platform::log::Capture capture;
      Status st = RunRetention(c.stores, scope, Day("2024-03-01"), Day("2024-03-04"));
      EXPECT_FALSE(st.ok()) << c.name;
      const auto lines = capture.Lines();
      EXPECT_FALSE(lines.empty()) << c.name << ": the failed read is printed";
      for (const auto& l : lines) EXPECT_EQ(l.find(" end"), std::string::npos) << c.name << l;
    }
    for (const char* coll : {"luncun", "payluncun", "luncun_1", "payluncun_1"})
      EXPECT_TRUE(Read(H(coll)).empty()) << c.name << " " << coll;
  }
}

// A login record without its embedded document ends the run at that day: the days before it
// stay written, and once the record is mended the next run writes exactly the rest.
TEST_F(Retention, ARunEndedMidwayIsCompletedByTheNext) {
  SeedThreeDays();
  Insert(H("logLogin"),
         {Document{{"loginTime",
                    mongo::Array{Document{{"uid", 1}, {"loginTime", Ms("2024-03-03 08:00:00")}}}},
                   {"bad", true}}});
  Status st = Run(RetentionScope::AllServers, "2024-03-01", "2024-03-04");
  ASSERT_FALSE(st.ok());
  EXPECT_NE(st.error().find("loginTime"), std::string::npos) << st.error();
  EXPECT_EQ(Read(H("luncun")).size(), 3u);  // login days 03-01 and 03-02
  EXPECT_EQ(Read(H("payluncun")).size(), 3u);
  ASSERT_TRUE(H("logLogin").DeleteAll(Document{{"bad", true}}).ok());
  ASSERT_TRUE(Run(RetentionScope::AllServers, "2024-03-01", "2024-03-04").ok());
  EXPECT_EQ(Read(H("luncun")).size(), 6u);
  EXPECT_EQ(Read(H("payluncun")).size(), 6u);
  EXPECT_EQ(Read(H("luncun")).at({"2024-03-03", 0}), std::make_pair(1L, 1L));
}

// The store goes away in the middle of a long run and comes back: the run ends, what it wrote
// stays, and the next run writes every missing pair once, with the figures of an uninterrupted
// run.
TEST_F(Retention, StoreOutageMidRun) {
  constexpr int kDays = 25;
  const Date first = Day("2024-01-01");
  const Date today = ptime::AddDays(first, kDays);
  std::vector<Document> regs, logins, orders;
  for (int d = 0; d < kDays; ++d) {
    const auto w = ptime::LocalDayWindow(ptime::AddDays(first, d));
    const std::string day = ptime::FormatDate(ptime::AddDays(first, d));
    for (int p = 0; p < 4; ++p) {
      const int64_t uid = d * 10 + p;
      regs.push_back(Reg(uid, p % 2 ? "1" : "2", w.start_ms + p * 1000));
      for (int later = d; later < kDays; later += 1 + p) {
        const auto lw = ptime::LocalDayWindow(ptime::AddDays(first, later));
        logins.push_back(Login(uid, p % 2 ? "1" : "2", lw.start_ms + 5000));
      }
    }
    orders.push_back(Order(static_cast<int32_t>(d * 10), 2, day + " 12:00:00"));
  }
  // The reference: the same logs on the shared server, one uninterrupted run.
  Insert(H("logRegister"), regs);
  Insert(H("logLogin"), logins);
  Insert(H("pay"), orders);
  {
    platform::log::Capture capture;
    ASSERT_TRUE(RunRetention(Stores(), RetentionScope::AllServers, first, today).ok());
  }
  const Figures expected = Read(H("luncun"));
  const Figures expected_paying = Read(H("payluncun"));
  ASSERT_EQ(expected.size(), static_cast<size_t>(kDays * (kDays + 1) / 2));

  testing::PrivateFerret ferret;
  ferret.Start();
  auto pool = platform::mongo::Pool::Create(ferret.Uri());
  ASSERT_TRUE(pool.ok());
  const auto P = [&](const char* c) { return Mgo("outage", c, pool.value()); };
  for (const auto& [c, docs] :
       {std::make_pair("logRegister", &regs), std::make_pair("logLogin", &logins),
        std::make_pair("pay", &orders)}) {
    for (const auto& d : *docs) ASSERT_TRUE(P(c).Insert(d, mongo::Report::Silent).ok());
  }
  const RetentionStores stores{P("logRegister"), P("logLogin"), P("pay"), P("luncun"),
                               P("payluncun")};
  Status first_run = Ok();
  {
    platform::log::Capture capture;  // the failed reads and inserts are printed
    std::atomic<bool> done{false};
    std::thread run([&] {
      first_run = RunRetention(stores, RetentionScope::AllServers, first, today);
      done = true;
    });
    // Let it write a few days' pairs, then take the server away.
    while (!done) {
      auto n = P("payluncun").CountDocuments(Document{}, mongo::Report::Silent);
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
    second = RunRetention(stores, RetentionScope::AllServers, first, today);
    if (second.ok()) break;
    std::this_thread::sleep_for(std::chrono::milliseconds(250));
  }
  ASSERT_TRUE(second.ok()) << second.error();
  EXPECT_EQ(Read(P("luncun")), expected);
  EXPECT_EQ(Read(P("payluncun")), expected_paying);
}

}  // namespace
}  // namespace opsdesk::library::task
