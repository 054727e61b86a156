// Paged finds of the statistics results and payments, the daily recharge upsert and the payment
// totals, on the test server.
#include "library/mongo/gamedao/recharge.h"

#include <gtest/gtest.h>

#include <limits>

#include "game_data.h"
#include "library/mongo/gameinfo/records.h"

namespace opsdesk::gamedao_test {
namespace {

using namespace library::mongo::gamedao;  // NOLINT
using library::mongo::util::Page;

class Recharge : public GameData {};

// Reads one text field from each document and keeps the cursor's order, because these tests check
// the sort order.
std::vector<std::string> Texts(const std::vector<Document>& docs, const char* key) {
  std::vector<std::string> out;
  for (const auto& d : docs) out.push_back(*d.Find(key)->GetString());
  return out;
}

TEST_F(Recharge, PagedFindsSortDescendingAndPageWithoutOverflow) {
  Mgo stats = Handle("statistical_recharge");
  Mgo items = Handle("itemLog");
  // The five days are inserted out of order into the base collection and into server "3"'s
  // collection, so only the descending sort can produce the expected order.
  for (const char* day : {"2024-01-02", "2024-01-04", "2024-01-01", "2024-01-05", "2024-01-03"}) {
    Insert(stats, {Document{{"creatday", day}}});
    Insert(stats.ServerCollection("3"), {Document{{"creatday", day}}});
  }
  // These three times go into server "7"'s own database and are stored as text.
  for (const char* t : {"1700000000002", "1700000000001", "1700000000003"})
    Insert(items.ServerDatabase("7"), {Document{{"time", t}}});
  struct Case {
    const char* name;
    std::function<Cursor(const Page&)> find;
    Page page;
    std::vector<std::string> want;
  };
  // Page is {PageSize, CurrentPage, ...}. Size 2 on page 2 skips 2 and gives the 3rd and 2nd; size
  // 3 on page 2 skips 3 and leaves two days. Size 0 returns every document whatever the page.
  const Case cases[] = {
      {"page 2 of 2",
       [&](const Page& p) { return GetDataByTimeDesc(stats, Document{}, p); },
       {2, 2, 0},
       {"2024-01-03", "2024-01-02"}},
      {"page 1 skips nothing",
       [&](const Page& p) { return GetDataByTimeDesc(stats, Document{}, p); },
       {2, 1, 0},
       {"2024-01-05", "2024-01-04"}},
      {"page size 0 is everything",
       [&](const Page& p) { return GetDataByTimeDesc(stats, Document{}, p); },
       {0, 7, 0},
       {"2024-01-05", "2024-01-04", "2024-01-03", "2024-01-02", "2024-01-01"}},
      {"per server collection",
       [&](const Page& p) { return GetDataByServerTimeDesc(stats, Document{}, p, "3"); },
       {3, 2, 0},
       {"2024-01-02", "2024-01-01"}},
      {"per server database, by time",
       [&](const Page& p) { return GetDataByServerTimeDesc2(items, Document{}, p, "7"); },
       {2, 1, 0},
       {"1700000000003", "1700000000002"}},
  };
  for (const auto& c : cases) {
    auto docs = Read(c.find(c.page));
    // Server "7"'s documents have "time" instead of "creatday", so the key is picked from the
    // first document.
    EXPECT_EQ(Texts(docs, docs.empty() || docs[0].Has("creatday") ? "creatday" : "time"), c.want)
        << c.name;
  }
  // A page below 1 holds nothing and is not asked for; a skip that does not fit 64 bits fails.
  for (Page p : {Page{2, 0, 0}, Page{2, std::numeric_limits<int64_t>::min(), 0}}) {
    Cursor c;
    std::string out = Printed([&] { c = GetDataByTimeDesc(stats, Document{}, p); });
    EXPECT_TRUE(c.ok()) << p.PageSize << " " << p.CurrentPage;
    EXPECT_TRUE(Read(std::move(c)).empty());
    EXPECT_TRUE(out.empty()) << out;
  }
  {
    Cursor c;
    // The skip (3 - 1) * INT64_MAX does not fit in 64 bits, so the find fails and prints instead
    // of wrapping around.
    const Page p{std::numeric_limits<int64_t>::max(), 3, 0};
    std::string out = Printed([&] { c = GetDataByTimeDesc(stats, Document{}, p); });
    EXPECT_FALSE(c.ok());
    EXPECT_FALSE(out.empty());
  }
}

TEST_F(Recharge, NewestOrdersFirst) {
  Mgo pay = Handle("pay");
  std::vector<ObjectId> ids;
  for (int i = 0; i < 3; ++i) {
    // Each id is made from a second one later than the one before, so a later insert has a larger
    // id.
    ids.push_back(ObjectId::FromSeconds(1700000000 + i));
    Insert(pay, {Document{{"_id", ids.back()}, {"uid", i}}});
    Insert(pay.ServerCollection("2"), {Document{{"_id", ids.back()}, {"uid", i}}});
  }
  // Sorted newest first, page 1 of size 2 starts with the last id inserted.
  auto first = Read(FindHour(pay, Document{}, Page{2, 1, 0}));
  ASSERT_EQ(first.size(), 2u);
  EXPECT_EQ(*first[0].Find("_id")->GetObjectId(), ids[2]);
  // Page 3 of size 1 skips the two newest and gives the oldest.
  auto server = Read(FindHourByServer(pay, Document{}, Page{1, 3, 0}, "2"));
  ASSERT_EQ(server.size(), 1u);
  EXPECT_EQ(*server[0].Find("_id")->GetObjectId(), ids[0]);
  EXPECT_EQ(Read(GetPayInfoTask(pay, Document{{"uid", 1}})).size(), 1u);
}

TEST_F(Recharge, PerServerCollectionsAndInserts) {
  Mgo hour = Handle("hour");
  // The document goes into server "7"'s own collection, and the result carries the new ObjectId.
  auto r = InsertOneByServer(hour, Document{{"hour", 3}}, "7");
  ASSERT_TRUE(r.ok()) << r.error();
  EXPECT_NE(r->inserted_id.GetObjectId(), nullptr);
  EXPECT_EQ(Read(FindListByServer(hour, Document{}, "7")).size(), 1u);
  EXPECT_TRUE(Read(FindListByServer(hour, Document{}, "")).empty());  // "hour_": nothing there
}

TEST_F(Recharge, DailyRechargeUpsert) {
  Mgo stats = Handle("statistical_recharge");
  library::mongo::gameinfo::StatisticalRecharge rec;
  rec.Id = ObjectId::Generate();
  rec.CreatDay = "2024-01-15";
  rec.NewRechargeNum = 2;
  rec.NewRechargeAmount = 1200;
  rec.RechargeAmount = 4200.5;
  rec.RechargeCount = 7;
  struct Step {
    const char* name;
    std::function<void()> change;
    std::string server;
    int64_t matched, modified, upserted;
  };
  // The steps run in order on the same id and the same record, and each change is applied before
  // its call. The first call inserts. The second changes RechargeCount and modifies. The third
  // changes nothing, so it only matches. The fourth targets server "3"'s collection, where the id
  // is new.
  const Step steps[] = {
      {"new id inserts", [] {}, "", 0, 0, 1},
      {"changed figures update", [&] { rec.RechargeCount = 8; }, "", 1, 1, 0},
      {"same figures change nothing", [] {}, "", 1, 0, 0},
      {"per server collection inserts its own", [] {}, "3", 0, 0, 1},
  };
  for (const auto& s : steps) {
    s.change();
    auto r = InsertAndUpdateStatisticalRecharge(stats, rec.Id, rec, s.server);
    ASSERT_TRUE(r.ok()) << s.name << ": " << r.error();
    EXPECT_EQ(r->matched, s.matched) << s.name;
    EXPECT_EQ(r->modified, s.modified) << s.name;
    EXPECT_EQ(r->upserted, s.upserted) << s.name;
  }
  // Only one document sits in the base collection after three upserts on one id.
  auto stored = Read(stats.FindAllBson(Document{}));
  ASSERT_EQ(stored.size(), 1u);
  const Document& d = stored[0];
  // (The key order of the $set is pinned by the unit tests; the test server stores an upserted
  // document with its keys sorted.)
  EXPECT_EQ(d.Find("new_recharge_num")->kind(), Value::Kind::Int32);
  // new_recharge_amount is 1200 in the record but is stored as a double, while new_recharge_num is
  // stored as int32.
  EXPECT_EQ(d.Find("new_recharge_amount")->kind(), Value::Kind::Double);
  // The count holds the value from the second step.
  EXPECT_EQ(*d.Find("recharge_count")->GetInt32(), 8);
  EXPECT_EQ(Read(stats.ServerCollection("3").FindAllBson(Document{})).size(), 1u);
}

TEST_F(Recharge, RegionsOfPaidOrders) {
  Mgo pay = Handle("pay");
  Insert(pay, {Document{{"region", 1}, {"status", 1}}, Document{{"region", 1}, {"status", 1}},
               Document{{"region", 2}, {"status", 1}}, Document{{"region", 3}, {"status", 0}}});
  std::vector<int64_t> regions;
  // Only paid orders are selected, and the result has one document per region, so region 1's two
  // orders give one entry and region 3's unpaid order gives none.
  for (const auto& d : Read(GetPayServerId(pay, Document{{"status", 1}})))
    regions.push_back(*PayServerRegion(d).ToInt64());
  std::sort(regions.begin(), regions.end());
  EXPECT_EQ(regions, (std::vector<int64_t>{1, 2}));
}

// Builds a paid order: status is always 1, and region and handlestatus default to 1.
Document Paid(int32_t uid, int32_t money, const char* time, int32_t region = 1,
              int32_t handle = 1) {
  return Document{{"uid", uid},     {"region", region}, {"status", 1}, {"handlestatus", handle},
                  {"money", money}, {"creattime", time}};
}

TEST_F(Recharge, PaymentTotals) {
  Mgo pay = Handle("pay");
  // Player 20 pays 600 on the 10th, then 600 and 3000 on the 15th. The order at 00:00 on the 16th
  // is past the day, and the 999 order on the 15th has handlestatus 0. Player 21 pays once as
  // int32 and once as int64, and 22 pays in region 0.
  Insert(pay, {Paid(20, 600, "2024-01-10 08:00:00"), Paid(20, 600, "2024-01-15 09:00:00"),
               Paid(20, 3000, "2024-01-15 23:59:59"), Paid(20, 999, "2024-01-16 00:00:00"),
               Paid(20, 999, "2024-01-15 10:00:00", 1, 0), Paid(21, 100, "2024-01-15 10:00:00", 2),
               Paid(22, 50, "2024-01-15 10:00:00", 0),
               Document{{"uid", int64_t{21}},
                        {"region", 2},
                        {"status", 1},
                        {"handlestatus", 1},
                        {"money", int64_t{7}},
                        {"creattime", "2024-01-15 11:00:00"}}});
  struct Case {
    const char* name;
    std::vector<int64_t> users;
    const char* server;
    int64_t amount, count, num;
  };
  // Orders from before the day count: 20 gives 600 + 600 + 3000 = 4200 over 3 orders. 21's two
  // orders add to 100 + 7 = 107, and its two stored kinds count as 2 players. "abc" selects region
  // 0, which is 22's 50.
  const Case cases[] = {
      {"one player, three paid orders", {20}, "", 4200, 3, 1},
      {"no players", {}, "", 0, 0, 0},
      {"int32 and int64 ids of one player count apart", {21}, "", 107, 2, 2},
      {"region", {20, 21, 22}, "2", 107, 2, 2},
      {"not a number: region 0", {20, 21, 22}, "abc", 50, 1, 1},
  };
  for (std::size_t limit : BothPaths()) {
    const Mgo orders = pay.WithInlineIds(limit);
    for (const auto& c : cases) {
      CumulativeRecharge r =
          Got(GetTodayNewCumulativeRecharge(orders, c.users, "2024-01-15", c.server));
      EXPECT_EQ(r.amount, c.amount) << c.name << " (inline limit " << limit << ")";
      EXPECT_EQ(r.count, c.count) << c.name << " (inline limit " << limit << ")";
      EXPECT_EQ(r.num, c.num) << c.name << " (inline limit " << limit << ")";
    }
    // Only orders inside the day count: 600 + 3000 from 20 and 100 + 7 from 21 make 3707; the
    // order from the 10th is left out.
    EXPECT_EQ(
        Got(GetLtvStatistical(orders, "2024-01-15 00:00:00", "2024-01-15 23:59:59", {20, 21}, "")),
        3707)
        << limit;
    // Region 2 holds only 21's two orders, 100 + 7.
    EXPECT_EQ(
        Got(GetLtvStatistical(orders, "2024-01-15 00:00:00", "2024-01-15 23:59:59", {20, 21}, "2")),
        107)
        << limit;
    EXPECT_EQ(Got(GetLtvStatistical(orders, "2024-01-15 00:00:00", "2024-01-15 23:59:59", {}, "")),
              0);
  }
  // Ids as the new-player lists give them (any stored kind).
  EXPECT_EQ(Got(GetTodayNewCumulativeRecharge(pay, std::vector<Value>{Value(int64_t{20})},
                                              "2024-01-15", ""))
                .ToJson()
                .dump(),
            R"({"amount":4200,"count":3,"num":1})");
}

TEST_F(Recharge, StoreFailures) {
  // A database name with a slash, which makes each of the seven calls below fail.
  const Mgo broken("bad/name", "pay", db().pool());
  std::string out = Printed([&] {
    EXPECT_FALSE(FindHour(broken, Document{}, Page{1, 1, 0}).ok());
    EXPECT_FALSE(GetPayInfoTask(broken, Document{}).ok());
    EXPECT_FALSE(GetPayServerId(broken, Document{}).ok());
    EXPECT_FALSE(InsertOneByServer(broken, Document{}, "1").ok());
    EXPECT_FALSE(InsertAndUpdateStatisticalRecharge(broken, ObjectId::Generate(),
                                                    platform::json::Value::object(), "")
                     .ok());
    EXPECT_FALSE(
        GetTodayNewCumulativeRecharge(broken, std::vector<int64_t>{1}, "2024-01-15", "").ok());
    EXPECT_FALSE(GetLtvStatistical(broken, "a", "b", {1}, "").ok());
  });
  // Seven calls fail, so at least seven lines are printed, one for each failure.
  EXPECT_GE(std::count(out.begin(), out.end(), '\n'), 7) << out;
}

}  // namespace
}  // namespace opsdesk::gamedao_test
