#pragma once
// The two jobs that store one record per (registration day, day offset) pair, retention (with
// paying retention) and lifetime value, described side by side for the tests they share: their
// stores, the collections they write, their records' shape, the three seeded days and the figures
// both scopes give for them.
#include <gtest/gtest.h>

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "integration/task/seed.h"
#include "library/mongo/mgo.h"
#include "library/task/ltv.h"
#include "library/task/pair_walk.h"
#include "library/task/retention.h"
#include "platform/log/log.h"
#include "platform/time/time.h"
#include "support/mongo_fixture.h"

namespace opsdesk::library::task::pair_test {

using mongo::Document;
using mongo::Mgo;
using platform::time::Date;
using namespace seed;  // NOLINT

// A paid order of money cents (status and handle status 1 unless given).
inline Document Paid(int32_t uid, int32_t region, int32_t money, const std::string& creattime,
                     int32_t status = 1, int32_t handled = 1) {
  return Order(uid, region, creattime, status, handled, money);
}

// (creatday, day) -> (newuser, the record's figure); a pair stored twice fails the test.
using Key = std::pair<std::string, int64_t>;
using Figures = std::map<Key, std::pair<int64_t, int64_t>>;

inline Figures Read(const Mgo& m, const std::string& figure) {
  Figures out;
  auto docs = m.FindAllDocs(Document{});
  EXPECT_TRUE(docs.ok()) << docs.error();
  if (!docs.ok()) return out;
  for (const auto& d : *docs) {
    auto key = std::make_pair(*d.Find("creatday")->GetString(), *d.Find("day")->ToInt64());
    EXPECT_EQ(out.count(key), 0u) << m.collection() << ": pair stored twice: " << key.first << " "
                                  << key.second;
    out[key] = {*d.Find("newuser")->ToInt64(), *d.Find(figure)->ToInt64()};
  }
  return out;
}

class PairStoreTest;

// The stores of a run, each named by its collection.
using StoreAt = std::function<Mgo(const std::string& collection)>;

struct PairJob {
  const char* name;
  // The collections of the job's stores, in their order: the games' logs, then what it writes.
  std::vector<std::string> stores;
  std::vector<std::string> written;  // all-servers collections; per server "<name>_<server id>"
  const char* end[2];                // the end line of an all-servers and of a per-server run
  const char* figure;                // the key of the record's figure
  std::vector<std::string> keys;     // a record's keys in order
  std::vector<std::string> int32_keys, int64_keys;
  bool stamped;  // "logTime" is the clock's time, else ""
  std::function<Status(const StoreAt&, PairScope, const Date&, const Date&,
                       const platform::time::Clock&)>
      run;
  void (*seed)(PairStoreTest&);  // the three days
  // What each scope stores for the three days (collection -> figures), and what stays empty.
  struct Outcome {
    std::vector<std::pair<std::string, Figures>> figures;
    std::vector<std::string> empty;
  } outcome[2];
  // After a run a day later: how many pairs some collections hold, and some of their figures.
  std::vector<std::pair<std::string, size_t>> next_day_sizes;
  std::vector<std::tuple<std::string, Key, std::pair<int64_t, int64_t>>> next_day_figures;
};

inline int ScopeIndex(PairScope scope) { return scope == PairScope::AllServers ? 0 : 1; }

class PairStoreTest : public testing::MongoTest {
 public:
  Mgo H(const std::string& collection) { return Mgo(db().name(), collection, db().pool()); }
  void Insert(const Mgo& m, const std::vector<Document>& docs) {
    for (const auto& d : docs) {
      auto r = m.Insert(d, mongo::Report::Silent);
      ASSERT_TRUE(r.ok()) << r.error();
    }
  }

 protected:
  // One run on the shared server, its printed lines in printed_.
  Status Run(const PairJob& job, PairScope scope, const char* first, const char* today) {
    platform::log::Capture capture;
    Status st =
        job.run([&](const std::string& c) { return H(c); }, scope, Day(first), Day(today), *clock_);
    printed_ = capture.Lines();
    return st;
  }

  std::shared_ptr<platform::time::ManualClock> clock_ =
      std::make_shared<platform::time::ManualClock>(Ms("2024-03-04 01:00:00"));
  std::vector<std::string> printed_;
};

// The registration days both jobs see. Player 2 registered twice, player 5 on servers 1 and 2;
// the 2nd has no registration at all.
inline std::vector<Document> ThreeDaysOfRegistrations() {
  return {Reg(1, "1", Ms("2024-03-01 00:00:00")), Reg(2, "1", Ms("2024-03-01 08:00:00")),
          Reg(2, "1", Ms("2024-03-01 09:00:00")), Reg(3, "2", Ms("2024-03-01 12:00:00")),
          Reg(5, "1", Ms("2024-03-01 13:00:00")), Reg(5, "2", Ms("2024-03-01 14:00:00")),
          Reg(4, "1", Ms("2024-03-03 23:59:59", 999)),
          // outside the walk: before the first day, and today
          Reg(8, "1", Ms("2024-02-29 23:59:59", 999)), Reg(9, "1", Ms("2024-03-04 00:00:00"))};
}

// Player 2 logs in on server 2 the next day although registered on 1.
inline void SeedRetentionDays(PairStoreTest& t) {
  t.Insert(t.H("logRegister"), ThreeDaysOfRegistrations());
  t.Insert(t.H("logLogin"),
           {Login(1, "1", Ms("2024-03-01 10:00:00")), Login(3, "2", Ms("2024-03-01 23:59:59", 999)),
            Login(5, "1", Ms("2024-03-01 15:00:00")), Login(5, "2", Ms("2024-03-01 16:00:00")),
            Login(1, "1", Ms("2024-03-02 00:00:00")), Login(1, "1", Ms("2024-03-02 10:00:00")),
            Login(2, "2", Ms("2024-03-02 11:00:00")), Login(4, "1", Ms("2024-03-03 23:59:59", 999)),
            Login(7, "1", Ms("2024-03-02 12:00:00")),  // no registrant
            Login(3, "2", Ms("2024-03-04 00:00:00"))});
  t.Insert(t.H("pay"),
           {Order(1, 1, "2024-03-02 00:00:00"), Order(2, 1, "2024-03-02 12:00:00", 1, 0),
            Order(5, 2, "2024-03-02 13:00:00", 0, 1), Order(3, 2, "2024-03-03 23:59:59"),
            Order(5, 2, "2024-03-03 08:00:00"), Order(1, 1, "2024-03-04 00:00:00")});
}

// Player 2's orders count once; player 1 pays twice 600 cents on 03-03, player 3 (registered on
// server 2) pays on region 1, player 2's second order is not handled.
inline void SeedLtvDays(PairStoreTest& t) {
  t.Insert(t.H("logRegister"), ThreeDaysOfRegistrations());
  t.Insert(t.H("pay"),
           {Paid(1, 1, 100, "2024-03-01 00:00:00"), Paid(2, 1, 250, "2024-03-01 23:59:59"),
            Paid(2, 1, 999, "2024-03-01 12:00:00", 1, 0), Paid(5, 2, 40, "2024-03-01 15:00:00"),
            Paid(5, 2, 999, "2024-03-02 15:00:00", 0, 1), Paid(1, 1, 600, "2024-03-03 10:00:00"),
            Paid(1, 1, 600, "2024-03-03 11:00:00"), Paid(3, 1, 70, "2024-03-03 12:00:00"),
            Paid(4, 1, 5, "2024-03-03 23:59:59"), Paid(8, 1, 999, "2024-03-03 12:00:00"),
            Paid(1, 1, 999, "2024-03-04 00:00:00")});
}

inline const PairJob kRetentionJob{
    .name = "Retention",
    .stores = {"logRegister", "logLogin", "pay", "luncun", "payluncun"},
    .written = {"luncun", "payluncun"},
    .end = {"Liucun end", "LiucunByServer end"},
    .figure = "daycount",
    .keys = {"_id", "creatday", "newuser", "day", "daycount", "logTime"},
    .int32_keys = {"newuser", "day", "daycount"},
    .int64_keys = {},
    .stamped = false,
    .run =
        [](const StoreAt& at, PairScope scope, const Date& first, const Date& today,
           const platform::time::Clock&) {
          return RunRetention(
              {at("logRegister"), at("logLogin"), at("pay"), at("luncun"), at("payluncun")}, scope,
              first, today);
        },
    .seed = SeedRetentionDays,
    .outcome =
        {// newuser counts records (2 twice, 5 twice); daycount distinct players.
         {.figures = {{"luncun",
                       Figures{{{"2024-03-01", 0}, {6, 3}},  // 1, 3, 5
                               {{"2024-03-01", 1}, {6, 2}},  // 1, 2 (on any server)
                               {{"2024-03-01", 2}, {6, 0}},
                               {{"2024-03-02", 0}, {0, 0}},  // a day without registrations
                               {{"2024-03-02", 1}, {0, 0}},
                               {{"2024-03-03", 0}, {1, 1}}}},
                      {"payluncun", Figures{{{"2024-03-01", 0}, {6, 0}},
                                            {{"2024-03-01", 1},
                                             {6, 1}},  // 1 (2 unhandled, 5 unpaid)
                                            {{"2024-03-01", 2}, {6, 2}},  // 3 and 5
                                            {{"2024-03-02", 0}, {0, 0}},
                                            {{"2024-03-02", 1}, {0, 0}},
                                            {{"2024-03-03", 0}, {1, 0}}}}},
          .empty = {}},
         // Player 5 counts on both servers; player 2's login on server 2 does not count for
         // server 1.
         {.figures =
              {{"luncun_1", Figures{{{"2024-03-01", 0}, {4, 2}},  // 1, 5
                                    {{"2024-03-01", 1}, {4, 1}},  // 1
                                    {{"2024-03-01", 2}, {4, 0}},
                                    {{"2024-03-03", 0}, {1, 1}}}},
               {"luncun_2", Figures{{{"2024-03-01", 0}, {2, 2}},  // 3, 5
                                    {{"2024-03-01", 1}, {2, 0}},
                                    {{"2024-03-01", 2}, {2, 0}}}},
               {"payluncun_1", Figures{{{"2024-03-01", 0}, {4, 0}},
                                       {{"2024-03-01", 1}, {4, 1}},
                                       {{"2024-03-01", 2}, {4, 0}},
                                       {{"2024-03-03", 0}, {1, 0}}}},
               {"payluncun_2", Figures{{{"2024-03-01", 0}, {2, 0}},
                                       {{"2024-03-01", 1}, {2, 0}},
                                       {{"2024-03-01", 2}, {2, 2}}}}},
          .empty = {"luncun"}}},
    // Each registration day gains its offset of the new yesterday, and the new yesterday its
    // offset 0 (only the all-servers scope writes a day without registrations).
    .next_day_sizes = {{"luncun", 10},
                       {"payluncun", 10},
                       {"luncun_2", 4},   // 03-01 offsets 0 to 3
                       {"luncun_1", 7}},  // 03-01: 0..3, 03-03: 0, 1, 03-04: 0
    .next_day_figures = {{"luncun", {"2024-03-01", 3}, {6, 1}},
                         {"luncun", {"2024-03-04", 0}, {1, 0}},
                         {"luncun_2", {"2024-03-01", 3}, {2, 1}}},  // player 3 on the 4th
};

inline const PairJob kLtvJob{
    .name = "Ltv",
    .stores = {"logRegister", "pay", "ltv"},
    .written = {"ltv"},
    .end = {"StatisticalLTV end", "StatisticalLTV_Server end"},
    .figure = "dayamount",
    .keys = {"_id", "creatday", "newuser", "day", "dayamount", "logTime"},
    .int32_keys = {"newuser", "day"},
    .int64_keys = {"dayamount", "logTime"},
    .stamped = true,
    .run =
        [](const StoreAt& at, PairScope scope, const Date& first, const Date& today,
           const platform::time::Clock& clock) {
          return RunLtv({at("logRegister"), at("pay"), at("ltv")}, scope, first, today, clock);
        },
    .seed = SeedLtvDays,
    .outcome =
        {{.figures = {{"ltv", Figures{{{"2024-03-01", 0}, {6, 390}},   // 100 + 250 + 40
                                      {{"2024-03-01", 1}, {6, 0}},     // 5's order unpaid
                                      {{"2024-03-01", 2}, {6, 1270}},  // 600 + 600 + 3's 70
                                      {{"2024-03-02", 0}, {0, 0}},     // no registrations
                                      {{"2024-03-02", 1}, {0, 0}},
                                      {{"2024-03-03", 0}, {1, 5}}}}},
          .empty = {}},
         // Player 3 registered on 2 and paid on region 1: counted on neither; player 5 on server
         // 2 only through its region-2 order. The day without registrations has no records.
         {.figures = {{"ltv_1", Figures{{{"2024-03-01", 0}, {4, 350}},
                                        {{"2024-03-01", 1}, {4, 0}},
                                        {{"2024-03-01", 2}, {4, 1200}},
                                        {{"2024-03-03", 0}, {1, 5}}}},
                      {"ltv_2", Figures{{{"2024-03-01", 0}, {2, 40}},
                                        {{"2024-03-01", 1}, {2, 0}},
                                        {{"2024-03-01", 2}, {2, 0}}}}},
          .empty = {"ltv"}}},
    .next_day_sizes = {{"ltv", 10}, {"ltv_1", 7}},  // ltv_1 03-01: 0..3, 03-03: 0, 1, 03-04: 0
    .next_day_figures = {{"ltv", {"2024-03-01", 3}, {6, 999}}},  // player 1 on the 4th
};

}  // namespace opsdesk::library::task::pair_test
