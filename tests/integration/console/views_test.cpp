// The console's payment flow and daily view through the router, on a private MongoDB database.
#include <gtest/gtest.h>

#include <cstdlib>
#include <ctime>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "app/api/game/action.h"
#include "app/context/context.h"
#include "app/context/route.h"
#include "app/service/game/recharge_stats.h"
#include "library/mongo/gameinfo/gameinfo.h"
#include "library/mongo/gameinfo/records.h"
#include "platform/config/config.h"
#include "platform/json/writer.h"
#include "platform/web/router.h"
#include "support/http_text.h"
#include "support/mongo_fixture.h"
#include "support/pinned_zone.h"

namespace opsdesk {
namespace {

using library::mongo::Mgo;
using platform::json::Value;
using platform::mongo::Document;
using Fields = std::vector<std::pair<std::string, std::string>>;

// The context's game handles rebuilt with another inline id count for the life of this object
// (the handlers read ctx.game at call time); the handles it found are put back after.
class InlineIds {
 public:
  // The fresh handles are built from the context's own config and client with the given count, and
  // std::exchange puts them into ctx.game in the same step that keeps the previous handles in
  // saved_. The destructor therefore has exactly the handles to put back.
  InlineIds(app::Context& ctx, size_t count)
      : ctx_(ctx),
        saved_(std::exchange(
            ctx.game, library::mongo::gameinfo::MakeHandles(*ctx.config, ctx.mongo, count))) {}
  // Moving the saved handles back means calls made after the scope closes use the handles SetUp
  // built again. The swapped-in ones are dropped here.
  ~InlineIds() { ctx_.game = std::move(saved_); }
  // A copy would hold the same saved handles, and destroying it would restore them a second time,
  // possibly over a later swap.
  InlineIds(const InlineIds&) = delete;
  InlineIds& operator=(const InlineIds&) = delete;

 private:
  // This is held by reference, so the context must outlive this object.
  app::Context& ctx_;
  library::mongo::gameinfo::Handles saved_;
};

// Each test gets a context bound to its own database and a router with the game area under
// /system. Every Call therefore reaches the real handlers through paths such as
// /system/game/rechargeflow, and the handlers read the handles the test inserted into.
class Views : public testing::MongoTest {
 protected:
  // Local days here are not those of UTC+8, so the two kinds of day differ.
  testing::ScopedZone zone_{testing::kTestZone};

  // The order matters: the context must exist before BindArea, because the bound routes keep a
  // reference to it.
  void SetUp() override {
    // The test database's name is used for both core and login, so whichever of the two a handler
    // reads, it sees the documents the test inserted.
    auto config = platform::config::Parse("[db]\ncore = \"" + db().name() + "\"\nlogin = \"" +
                                          db().name() + "\"\n");
    ctx_ = app::MakeContext(*config, db().pool());
    // Routes are grouped under /system and the game area adds "game", giving the /system/game/...
    // paths used below.
    auto system = router_.MakeGroup("/system");
    app::BindArea(system, "game", app::api::game::Action::Routes(), *ctx_);
  }

  // The method builds a raw request, parses it, dispatches it and returns the response body parsed
  // as JSON. For example, Call("/p", {}, "GET", "page=2") sends target "/p?page=2" with an empty
  // body and no Content-Type. A failed parse or a body that is not JSON marks the test failed, but
  // the test keeps going.
  Value Call(const std::string& path, const Fields& fields = {}, const std::string& method = "POST",
             const std::string& query = "") {
    platform::web::RawRequest raw;
    raw.method = method;
    // The "?" is added only when there is a query, so a bare path stays bare.
    raw.target = query.empty() ? path : path + "?" + query;
    raw.body = testing::FormBody(fields);
    // The form type goes with a body only, so a call without fields sends no form at all. The
    // daily view tests rely on this to tell the body apart from the query.
    if (!raw.body.empty())
      raw.headers.emplace_back("Content-Type", "application/x-www-form-urlencoded");
    auto request = platform::web::Request::Parse(std::move(raw));
    EXPECT_TRUE(request.ok());
    router_.Dispatch(**request);
    // The answer is read from the request object after Dispatch, because the router writes the
    // response onto it.
    auto parsed = platform::json::Parse((*request)->Response().Body());
    EXPECT_TRUE(parsed.ok) << (*request)->Response().Body();
    return parsed.value;
  }

  // An order; the ids grow with the calls, so later orders are newer.
  void Order(int32_t uid, int32_t region, const std::string& billno, int32_t money,
             const std::string& creattime, int32_t status = 1, int32_t handled = 1,
             const std::string& item = "p1") {
    // Status and handled both default to 1, which makes an order count as paid and handled for the
    // payStatus=1 filter. The item defaults to "p1", so only orders given "p2" match that product
    // filter.
    library::mongo::gameinfo::Pay p;
    p.Id = platform::mongo::ObjectId::Generate();
    p.Uid = uid;
    p.Region = region;
    p.Billno = billno;
    p.Money = money;
    p.Creattime = creattime;
    p.Status = status;
    p.Handlestatus = handled;
    p.PayItem = item;
    // A fatal failure here leaves only this helper, not the test. The test goes on, and the row is
    // missing from later checks.
    ASSERT_TRUE(ctx_->game.ModelPay.InsertRecord(p).ok());
  }

  // The bill numbers come back in the answer's own order, so one comparison checks both which rows
  // came back and their order.
  static std::vector<std::string> Bills(const Value& answer) {
    std::vector<std::string> out;
    for (const auto& r : answer["data"]["rows"]) out.push_back(r["billno"].get<std::string>());
    return out;
  }

  // Members are destroyed in reverse order, so router_ goes before ctx_. Swapping these two
  // declarations would leave the routes pointing at a freed context while the router is torn down.
  std::shared_ptr<app::Context> ctx_;  // outlives the router, whose routes point at it
  platform::web::Router router_;
};

// Each case posts its form fields and checks the code, the bills in order and the total. The
// text-uid document adds 1 to any total whose filter it matches, as with no filter (4 rows, total
// 5).
TEST_F(Views, PaymentFlowFiltersAreTypedAsStored) {
  Order(5, 8, "b1", 1999, "2024-01-01 00:00:00");
  Order(5, 1, "b2", 1000, "2024-01-15 12:00:00", 1, 0);
  Order(6, 8, "b3", 5, "2024-01-31 08:00:00", 2, 1, "p2");
  Order(0, 1, "b4", 300, "2024-02-01 00:00:00");
  // The same player id stored as text is another value to the store; the order does not decode,
  // so it counts in the total without a row.
  ASSERT_TRUE(
      ctx_->game.ModelPay.InsertOne(Document{{"uid", "5"}, {"billno", "text-uid"}, {"region", 1}})
          .ok());

  // The total can exceed the number of bills, because a stored document that does not decode still
  // counts.
  struct Case {
    const char* name;
    Fields values;
    std::vector<std::string> bills;
    int total;
  };
  // Traced against the orders: "abc" reads as 0, so only b4 (uid 0) matches. "010" is octal for 8,
  // matching b1 and b3 in region 8. payStatus 1 keeps b1 and b4, dropping b2 (handled 0) and b3
  // (status 2). The bare "2024-01-31" bound ends before b3's 08:00 that day, and uid 5 leaves out
  // the text "5".
  const std::vector<Case> cases = {
      {"no filter: every order, oldest first", {}, {"b1", "b2", "b3", "b4"}, 5},
      {"uid as a 32-bit integer", {{"uid", "5"}}, {"b1", "b2"}, 2},
      {"uid that is no number is 0", {{"uid", "abc"}}, {"b4"}, 1},
      {"octal server id", {{"serverid", "010"}}, {"b1", "b3"}, 2},
      {"order number", {{"orderId", "b3"}}, {"b3"}, 1},
      {"product", {{"payItem", "p2"}}, {"b3"}, 1},
      {"paid and handled only for 1", {{"payStatus", "1"}}, {"b1", "b4"}, 2},
      {"any other status sets no filter", {{"payStatus", "11"}}, {"b1", "b2", "b3", "b4"}, 5},
      {"bare last day leaves out its orders",
       {{"searchData", R"({"0":"2024-01-01","1":"2024-01-31"})"}},
       {"b1", "b2"},
       2},
      {"end of the last day includes them",
       {{"searchData", R"({"0":"2024-01-01","1":"2024-01-31 23:59:59"})"}},
       {"b1", "b2", "b3"},
       3},
      {"filters hold together", {{"uid", "5"}, {"serverid", "8"}}, {"b1"}, 1},
  };
  // The cases only read, so one set of orders serves all of them. Each message names its case, so
  // a failure points at the filter.
  for (const auto& c : cases) {
    Value r = Call("/system/game/rechargeflow", c.values);
    EXPECT_EQ(r["code"], 0) << c.name;
    EXPECT_EQ(Bills(r), c.bills) << c.name;
    EXPECT_EQ(r["data"]["total"], c.total) << c.name;
  }
}

// Pages count from the newest order, and each page lists its rows oldest first. With five orders
// and two rows per page, page 1 is b4,b5, page 2 is b2,b3 and page 3 holds only b1.
TEST_F(Views, PaymentFlowPagesAndRows) {
  for (int i = 1; i <= 5; ++i)
    Order(i, 1, "b" + std::to_string(i), 100 * i, "2024-01-0" + std::to_string(i));
  Value first = Call("/system/game/rechargeflow", {{"page", "1"}, {"rows", "2"}});
  EXPECT_EQ(Bills(first), (std::vector<std::string>{"b4", "b5"}));
  EXPECT_EQ(first["data"]["total"], 5);
  EXPECT_EQ(first["data"]["current"], 1);
  EXPECT_EQ(Bills(Call("/system/game/rechargeflow", {{"page", "3"}, {"rows", "2"}})),
            (std::vector<std::string>{"b1"}));
  // Zero rows means no limit: even page 9 returns all five orders.
  EXPECT_EQ(Bills(Call("/system/game/rechargeflow", {{"page", "9"}, {"rows", "0"}})).size(), 5u);

  // The row is checked as exact JSON, so field order and names are fixed. money 100 is shown as 1
  // (stored in hundredths), and fields the helper never sets come out as "" or 0.
  Value row = Call("/system/game/rechargeflow", {{"orderId", "b1"}})["data"]["rows"][0];
  EXPECT_EQ(
      platform::json::Write(row),
      R"({"uid":1,"region":1,"status":1,"handlestatus":1,"payItem":"p1","billno":"b1","money":1,)"
      R"("cporderId":"","level":0,"vipLevel":0,"creattime":"2024-01-01","callbaktime":"",)"
      R"("handletime":""})");
  // 1999 hundredths becomes 19.99 and 5 becomes 0.05, both compared as doubles.
  Order(9, 1, "cents", 1999, "2024-02-01");
  Order(9, 1, "five", 5, "2024-02-01");
  EXPECT_EQ(Call("/system/game/rechargeflow", {{"orderId", "cents"}})["data"]["rows"][0]["money"],
            19.99);
  EXPECT_EQ(Call("/system/game/rechargeflow", {{"orderId", "five"}})["data"]["rows"][0]["money"],
            0.05);
}

// A handle on a database name the client refuses makes both views answer code 1, the failure
// message and null data, rather than an empty page.
TEST_F(Views, FailedReadsAnswerTheFailure) {
  ctx_->game.ModelPay = Mgo("bad/name", "pay", db().pool());
  ctx_->game.ModelRegister = Mgo("bad/name", "logRegister", db().pool());
  EXPECT_EQ(platform::json::Write(Call("/system/game/rechargeflow")),
            R"({"code":1,"msg":"查询失败","data":null})");
  EXPECT_EQ(platform::json::Write(Call("/system/game/maindate")),
            R"({"code":1,"msg":"查询失败","data":null})");
  // A page below 1 with rows holds no rows (nothing is asked for such a page).
  ctx_->game.ModelPay = Mgo(db().name(), "pay", db().pool());
  // ModelPay is back on the real database here, so code 0 shows that page 0 is not an error, just
  // an empty page.
  Value below = Call("/system/game/rechargeflow", {{"page", "0"}, {"rows", "2"}});
  EXPECT_EQ(below["code"], 0) << platform::json::Write(below);
  EXPECT_TRUE(below["data"]["rows"].empty()) << platform::json::Write(below);
}

// timegm reads the fields as UTC whatever the pinned zone is, and seconds are scaled to
// milliseconds. For example, "2024-01-15 16:30:00" gives 1705336200000.
int64_t Ms(const char* utc) {  // "2024-01-15 16:30:00" read as UTC
  std::tm tm{};
  strptime(utc, "%Y-%m-%d %H:%M:%S", &tm);
  return static_cast<int64_t>(timegm(&tm)) * 1000;
}

// Registrations are grouped by day at UTC+8. Account a at 16:30 UTC and b at 17:00 and 18:00 fall
// on the 16th, with b counted once, so regCount is 2. Account c at 10:00 UTC is 18:00 on the 15th,
// so regCount is 1. a's login at 20:00 UTC falls on the 16th.
TEST_F(Views, DailyViewCountsAccountsPerDayOfUtcPlus8) {
  const Mgo& reg = ctx_->game.ModelRegister;
  const Mgo& login = ctx_->game.ModeLogin;
  // The registration helper writes the nested "register" document with the time as Unix
  // milliseconds.
  auto registration = [&](const char* open_id, const char* utc) {
    ASSERT_TRUE(reg.InsertOne(Document{{"register", Document{{"uid", 1},
                                                             {"openId", open_id},
                                                             {"serverId", "1"},
                                                             {"registerTime", Ms(utc)}}}})
                    .ok());
  };
  // The login helper uses the same shape under "loginTime".
  auto sign_in = [&](const char* open_id, const char* utc) {
    ASSERT_TRUE(login
                    .InsertOne(Document{{"loginTime", Document{{"uid", 1},
                                                               {"openId", open_id},
                                                               {"serverId", "1"},
                                                               {"loginTime", Ms(utc)}}}})
                    .ok());
  };
  // 16:30 UTC is already the next day at UTC+8 (and still the same day in New York).
  registration("a", "2024-01-15 16:30:00");
  registration("b", "2024-01-15 17:00:00");
  registration("b", "2024-01-15 18:00:00");  // one account, counted once
  registration("c", "2024-01-15 10:00:00");
  sign_in("a", "2024-01-15 20:00:00");
  // z's login is 09:00 on the 13th at UTC+8. No one registered that day, so no row appears for it.
  sign_in("z", "2024-01-13 01:00:00");  // a day with logins only gives no row

  // The body says page 7 and the query says page 3; the answer's page must come from the query.
  // total and records stay 0 even though rows are returned.
  Value r = Call("/system/game/maindate", {{"page", "7"}}, "POST", "page=3");
  ASSERT_EQ(r["code"], 0);
  EXPECT_EQ(r["data"]["page"], 3);  // from the query string only
  EXPECT_EQ(r["data"]["total"], 0);
  EXPECT_EQ(r["data"]["records"], 0);
  // Keying rows by their day makes the check independent of row order.
  std::map<std::string, std::string> rows;
  for (const auto& row : r["data"]["rows"])
    rows[row["time"].get<std::string>()] = platform::json::Write(row);
  EXPECT_EQ(rows.size(), 2u);
  EXPECT_EQ(rows["2024-01-16"], R"({"loginCount":1,"regCount":2,"time":"2024-01-16"})");
  EXPECT_EQ(rows["2024-01-15"], R"({"loginCount":0,"regCount":1,"time":"2024-01-15"})");

  // With no query string the page is 0, even though the POST body says 7.
  EXPECT_EQ(Call("/system/game/maindate", {{"page", "7"}})["data"]["page"], 0);  // body of a POST
  // A GET with neither query nor body still returns both days.
  EXPECT_EQ(Call("/system/game/maindate", {}, "GET", "")["data"]["rows"].size(), 2u);
}

// An empty store still answers success, echoes the query page and returns zero counts with an
// empty row list.
TEST_F(Views, DailyViewOfAnEmptyStore) {
  EXPECT_EQ(platform::json::Write(Call("/system/game/maindate", {}, "GET", "page=2")),
            R"({"code":0,"msg":"success","data":{"page":2,"records":0,"rows":[],"total":0}})");
}

// Rates are written as the shortest decimal that reads back to the same double, never in exponent
// form. 1e-7 becomes "0.0000001" and 1e21 is written out in full. Infinities and NaN become
// "+Inf", "-Inf" and "NaN".
TEST(RateText, ShortestPlainDecimal) {
  using app::service::game::RateText;
  const std::pair<double, const char*> cases[] = {
      {1.0 / 3 * 100, "33.33333333333333"},
      {2.0 / 3 * 100, "66.66666666666666"},
      {100, "100"},
      {0.1 + 0.2, "0.30000000000000004"},
      {1e-7, "0.0000001"},
      {1e21, "1000000000000000000000"},
      {1.0 / 0.0, "+Inf"},
      {-1.0 / 0.0, "-Inf"},
      {0.0 / 0.0, "NaN"},
  };
  for (const auto& [v, text] : cases) EXPECT_EQ(RateText(v), text) << text;
}

// Each day's stored recharge figures are joined with that day's registrants, logins and orders.
// Amounts are divided by 100 before they are shown or subtracted.
TEST_F(Views, RechargeTableJoinsEachDayWithItsPlayers) {
  // Three players register on 2024-01-15 (local day), two of them pay; one older player logs in.
  for (int uid : {1, 2, 3}) {
    ASSERT_TRUE(ctx_->game.ModelRegister
                    .InsertOne(Document{
                        {"register", Document{{"uid", uid},
                                              {"openId", "acc" + std::to_string(uid)},
                                              {"serverId", "1"},
                                              {"registerTime", Ms("2024-01-15 15:00:00")}}}})
                    .ok());
  }
  for (int uid : {1, 2, 9}) {
    ASSERT_TRUE(
        ctx_->game.ModeLogin
            .InsertOne(Document{{"loginTime", Document{{"uid", uid},
                                                       {"openId", "acc" + std::to_string(uid)},
                                                       {"serverId", "1"},
                                                       {"loginTime", Ms("2024-01-15 16:00:00")}}}})
            .ok());
  }
  Order(1, 1, "n1", 1000, "2024-01-15 10:00:00");
  Order(2, 1, "n2", 234, "2024-01-15 11:00:00");
  // The helper stores one day's figures: new payers and their amount, then all payers and their
  // amount.
  auto figures = [&](const char* day, int64_t n_new, double a_new, int64_t n_all, double a_all) {
    library::mongo::gameinfo::StatisticalRecharge s;
    s.Id = platform::mongo::ObjectId::Generate();
    s.CreatDay = day;
    s.NewRechargeNum = n_new;
    s.NewRechargeAmount = a_new;
    s.RechargeNum = n_all;
    s.RechargeAmount = a_all;
    ASSERT_TRUE(ctx_->game.ModelStatisticalRecharge.InsertRecord(s).ok());
  };
  // The three stored days give the three rows checked below.
  figures("2024-01-15", 2, 1234.5, 3, 1000);
  figures("2024-01-16", 0, 10, 0, 30);
  figures("2024-01-17", 0, 250, 1, 1000);

  Value r = Call("/system/game/getrechargestatisticslist", {{"page", "1"}, {"rows", "10"}});
  ASSERT_EQ(r["code"], 0) << platform::json::Write(r);
  EXPECT_EQ(r["data"]["total"], 3);
  const Value& rows = r["data"]["rows"];
  ASSERT_EQ(rows.size(), 3u);
  EXPECT_EQ(rows[0]["creatday"], "2024-01-15");  // ascending within the page
  const Value& d = rows[0];
  // 1234.5 is shown as 12.35, and 1000 is shown as 10.
  EXPECT_EQ(d["newrechargeamount"], 12.35);
  EXPECT_EQ(d["rechargeamount"], 10);
  EXPECT_EQ(d["regnum"], 3);
  EXPECT_EQ(d["count"], 3);                      // distinct uids of the day's logins
  // The rates trace as follows. newrate is 2 new payers of 3 registrants, times 100. loginrate is
  // 3 payers of 3 distinct login uids. oldrate is 3 − 2 = 1 old payer of 1 player who logged in
  // without registering that day (uid 9).
  EXPECT_EQ(d["newrate"], "66.66666666666666");  // 2 of 3 new accounts paid
  EXPECT_EQ(d["loginrate"], "100");              // 3 payers, 3 accounts logged in
  EXPECT_EQ(d["oldrate"], "100");                // 1 old payer, 1 old player (uid 9)
  // The cumulative figures come from the orders of the day's registrants, n1 (1000) and n2 (234):
  // 2 payers, 2 orders and 1234 hundredths, shown as 12.34.
  EXPECT_EQ(d["todaynewcumulativerechargenum"], 2);
  EXPECT_EQ(d["todaynewcumulativerechargeamount"], 12.34);
  EXPECT_EQ(d["todaynewcumulativerechargecount"], 2);
  // A day nobody registered: divisions by zero as the texts of their sign.
  EXPECT_EQ(rows[1]["newrate"], "NaN");
  EXPECT_EQ(rows[1]["newarpu"], "+Inf");
  // The old amount is 30/100 − 10/100, that is 0.3 − 0.1 in doubles, which gives
  // 0.19999999999999998 rather than 0.2.
  EXPECT_EQ(rows[1]["oldrechargeamount"], 0.19999999999999998);
  EXPECT_EQ(rows[2]["rechargeamount"], 10);
  // On the 17th, 250 becomes 2.5, 1000 becomes 10, and the old amount is 10 − 2.5 = 7.5.
  EXPECT_EQ(rows[2]["newrechargeamount"], 2.5);
  EXPECT_EQ(rows[2]["oldrechargeamount"], 7.5);

  // The searchData range covers the 16th and 17th, so 2 of the three days count.
  Value month = Call("/system/game/getrechargestatisticslist",
                     {{"searchData", R"({"0":"2024-01-16","1":"2024-01-17"})"}});
  EXPECT_EQ(month["data"]["total"], 2);
  // As with orders, pages count from the newest day. Page 2 of two-row pages therefore holds only
  // the oldest day, the 15th.
  Value second = Call("/system/game/getrechargestatisticslist", {{"page", "2"}, {"rows", "2"}});
  ASSERT_EQ(second["data"]["rows"].size(), 1u);
  EXPECT_EQ(second["data"]["rows"][0]["creatday"], "2024-01-15");

  // The same answer when the day's registrants are too many to send and are applied here.
  {
    // With 0 inline ids the day's registrant list is applied in the process, and the answer must
    // match r byte for byte.
    InlineIds applied_here(*ctx_, 0);
    EXPECT_EQ(platform::json::Write(
                  Call("/system/game/getrechargestatisticslist", {{"page", "1"}, {"rows", "10"}})),
              platform::json::Write(r));
  }

  // One server: its own figures, hourly registrations and players; another server's registrant,
  // login and order stay out.
  ASSERT_TRUE(
      ctx_->game.ModelRegister
          .InsertOne(Document{{"register", Document{{"uid", 7},
                                                    {"openId", "acc7"},
                                                    {"serverId", "2"},
                                                    {"registerTime", Ms("2024-01-15 15:00:00")}}}})
          .ok());
  ASSERT_TRUE(
      ctx_->game.ModeLogin
          .InsertOne(Document{{"loginTime", Document{{"uid", 8},
                                                     {"openId", "acc8"},
                                                     {"serverId", "2"},
                                                     {"loginTime", Ms("2024-01-15 16:00:00")}}}})
          .ok());
  // The order is in region 2, so with serverid 1 it must not join, and server 1's cumulative
  // figures stay at n1 and n2.
  Order(7, 2, "n7", 500, "2024-01-15 12:00:00");
  // The hourly collection of server 1 says 4 new users on the 15th. newrate below divides by this
  // 4, not by the 3 registrants.
  ASSERT_TRUE(ctx_->game.ModelHour.ServerCollection("1")
                  .InsertOne(Document{{"creatday", "2024-01-15"}, {"newuser", 4}})
                  .ok());
  {
    library::mongo::gameinfo::StatisticalRecharge s;
    s.Id = platform::mongo::ObjectId::Generate();
    s.CreatDay = "2024-01-15";
    s.NewRechargeNum = 2;
    s.NewRechargeAmount = 1234;
    s.RechargeNum = 3;
    s.RechargeAmount = 1234;
    // These figures are written to server 1's own collection, which is the one read when serverid
    // is 1.
    ASSERT_TRUE(ctx_->game.ModelStatisticalRecharge.ServerCollection("1").InsertRecord(s).ok());
  }
  // Both ways of applying the id list are run, and each must produce the same single row.
  for (size_t limit : {library::mongo::kDefaultInlineIds, size_t{0}}) {
    InlineIds ids(*ctx_, limit);
    Value one = Call("/system/game/getrechargestatisticslist", {{"serverid", "1"}});
    ASSERT_EQ(one["code"], 0) << platform::json::Write(one);
    ASSERT_EQ(one["data"]["rows"].size(), 1u);
    const Value& o = one["data"]["rows"][0];
    EXPECT_EQ(o["regnum"], 3) << limit;   // server 1's accounts
    EXPECT_EQ(o["newrole"], 4) << limit;  // the hourly registrations of the day
    EXPECT_EQ(o["count"], 3) << limit;    // uids 1, 2 and 9 logged in on server 1
    EXPECT_EQ(o["pDayu"], 3) << limit;
    // 2 new payers over the 4 hourly registrations, times 100, gives "50"; the 3 accounts would
    // give 66.67.
    EXPECT_EQ(o["newrate"], "50") << limit;   // 2 new payers of 4 registrations
    EXPECT_EQ(o["oldrate"], "100") << limit;  // 1 old payer, 1 old player (uid 9)
    EXPECT_EQ(o["todaynewcumulativerechargenum"], 2) << limit;
    EXPECT_EQ(o["todaynewcumulativerechargeamount"], 12.34) << limit;
  }

  // A lookup the store cannot answer ends the answer instead of showing zeros.
  ctx_->game.ModeLogin = Mgo("bad/name", "logLogin", db().pool());
  EXPECT_EQ(platform::json::Write(Call("/system/game/getrechargestatisticslist")),
            R"({"code":1,"msg":"查询失败","data":null})");
}

}  // namespace
}  // namespace opsdesk
