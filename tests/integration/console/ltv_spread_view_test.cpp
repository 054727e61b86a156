// The lifetime-value view and the level and VIP spreads through the router, on seeded records of
// a private database and a pinned clock.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <ctime>
#include <memory>
#include <string>
#include <vector>

#include "app/api/game/action.h"
#include "app/context/context.h"
#include "app/context/route.h"
#include "library/mongo/mgo.h"
#include "platform/config/config.h"
#include "platform/json/writer.h"
#include "platform/log/log.h"
#include "platform/time/time.h"
#include "platform/web/router.h"
#include "support/http_text.h"
#include "support/mongo_fixture.h"
#include "support/pinned_zone.h"

namespace opsdesk {
namespace {

using library::mongo::Mgo;
using platform::json::Value;
using platform::mongo::Document;
namespace ptime = platform::time;

Document Ltv(const char* creatday, int64_t newuser, int64_t day, int64_t cents) {
  return Document{{"creatday", creatday},
                  {"newuser", newuser},
                  {"day", day},
                  {"dayamount", cents},
                  {"logTime", int64_t{1583020800000}}};
}

class LtvSpreadViews : public testing::MongoTest {
 protected:
  testing::ScopedZone zone_{testing::kTestZone};

  void SetUp() override {
    // Today is 2021-01-03.
    ptime::SetClock(
        std::make_shared<ptime::ManualClock>(*ptime::ParseDateTime("2021-01-03 10:00:00") * 1000));
    Configure("startday = \"2020-01-15\"\n");
  }
  void TearDown() override {
    ptime::SetClock(nullptr);
    for (const auto& extra : extra_dbs_) (void)db().pool()->DropDatabase(extra);
  }

  void Configure(const std::string& top) {
    auto config = platform::config::Parse(top + "[db]\nlogin = \"" + db().name() +
                                          "\"\nprefix = \"" + db().name() + "\"\n");
    ASSERT_TRUE(config.ok());
    platform::config::Set(*config);
    Bind(db().pool());
  }
  // The routes on a context over pool (the test server, or one that does not answer).
  void Bind(const std::shared_ptr<platform::mongo::Pool>& pool) {
    ctx_ = app::MakeContext(platform::config::Current(), pool);
    router_ = std::make_unique<platform::web::Router>();
    auto system = router_->MakeGroup("/system");
    app::BindArea(system, "game", app::api::game::Action::Routes(), *ctx_);
  }
  void Seed(const Mgo& m, std::initializer_list<Document> docs) {
    for (const auto& d : docs) ASSERT_TRUE(m.InsertOne(d).ok());
  }
  Mgo Stats(const char* collection) { return Mgo(db().name(), collection, db().pool()); }
  // The players' collection of server id (db.prefix + id), dropped after the test.
  Mgo Users(const std::string& server_id) {
    if (!server_id.empty()) extra_dbs_.push_back(db().name() + server_id);
    return Mgo(db().name() + server_id, "user", db().pool());
  }
  // The answer of one GET as JSON text; what was printed goes to out_ and err_.
  std::string Get(const std::string& path, const std::string& query = "") {
    platform::web::RawRequest raw;
    raw.method = "GET";
    raw.target = path + (query.empty() ? "" : "?" + query);
    auto request = platform::web::Request::Parse(std::move(raw));
    EXPECT_TRUE(request.ok());
    platform::log::Capture capture;
    router_->Dispatch(**request);
    out_ = capture.Text();
    err_ = capture.Text(platform::log::Stream::Err);
    return std::string((*request)->Response().Body());
  }
  Value GetJson(const std::string& path, const std::string& query = "") {
    auto parsed = platform::json::Parse(Get(path, query));
    EXPECT_TRUE(parsed.ok);
    return parsed.value;
  }
  static std::string Range(const char* first, const char* last) {
    return "searchData=" +
           testing::UrlEncode(std::string("{\"0\":\"") + first + "\",\"1\":\"" + last + "\"}");
  }
  std::shared_ptr<platform::mongo::Pool> Dead() {
    auto dead =
        platform::mongo::Pool::Create("mongodb://127.0.0.1:" + testing::ClosedPort() +
                                      "/?serverSelectionTimeoutMS=200&connectTimeoutMS=200");
    EXPECT_TRUE(dead.ok());
    return dead.ok() ? *dead : nullptr;
  }

  std::shared_ptr<app::Context> ctx_;
  std::unique_ptr<platform::web::Router> router_;
  std::vector<std::string> extra_dbs_;
  std::string out_, err_;
};

// ---- lifetime value -----------------------------------------------------------------------------

TEST_F(LtvSpreadViews, LtvAmountsInUnitsWithRunningSumsNewestFirst) {
  Seed(Stats("ltv"),
       {Ltv("2020-03-01", 10, 1, 100), Ltv("2020-03-01", 10, 2, 250), Ltv("2020-03-01", 10, 3, 0),
        // two decimals; a sum of rounded amounts keeps its floating-point tail
        Ltv("2020-03-03", 4, 0, 150), Ltv("2020-03-03", 4, 1, 5), Ltv("2020-03-03", 4, 2, 25),
        Ltv("2020-03-04", 1, 0, 10), Ltv("2020-03-04", 2, 1, 20)});
  EXPECT_EQ(Get("/system/game/getltvlist", Range("2020-03-01", "2020-03-04") + "&page=2&rows=5"),
            "{\"code\":0,\"msg\":\"success\",\"data\":{\"page\":2,\"records\":0,\"rows\":["
            "{\"creatday\":\"2020-03-04\",\"day0\":0.1,\"day1\":0.2,\"daysum0\":0.1,"
            "\"daysum1\":0.30000000000000004,\"new\":2},"
            "{\"creatday\":\"2020-03-03\",\"day0\":1.5,\"day1\":0.05,\"day2\":0.25,"
            "\"daysum0\":1.5,\"daysum1\":1.55,\"daysum2\":1.8,\"new\":4},"
            "{\"creatday\":\"2020-03-02\"},"
            "{\"creatday\":\"2020-03-01\",\"day1\":1,\"day2\":2.5,\"day3\":0,\"daysum1\":1,"
            "\"daysum2\":3.5,\"daysum3\":3.5,\"new\":10}],"
            "\"total\":0}}");
  EXPECT_NE(out_.find("\"creatday\":\"2020-03-02\""), std::string::npos) << out_;  // the rows line
}

TEST_F(LtvSpreadViews, LtvDefaultThirtyDaysAndAServersCollection) {
  Value r = GetJson("/system/game/getltvlist");
  ASSERT_EQ(r["code"], 0);
  ASSERT_EQ(r["data"]["rows"].size(), 30u);
  EXPECT_EQ(r["data"]["rows"][0]["creatday"], "2021-01-02");
  EXPECT_EQ(r["data"]["rows"][29]["creatday"], "2020-12-04");
  EXPECT_EQ(r["data"]["page"], 0);

  Seed(Stats("ltv"), {Ltv("2020-03-01", 10, 0, 100)});
  Seed(Stats("ltv_5"), {Ltv("2020-03-01", 3, 0, 700)});
  EXPECT_EQ(
      platform::json::Write(GetJson("/system/game/getltvlist", Range("2020-03-01", "2020-03-01") +
                                                                   "&serverid=5")["data"]["rows"]),
      "[{\"creatday\":\"2020-03-01\",\"day0\":7,\"daysum0\":7,\"new\":3}]");
}

// A record of another kind still gives what can be read of it; the failure goes to standard
// error.
TEST_F(LtvSpreadViews, LtvRecordThatDoesNotDecode) {
  Seed(Stats("ltv"),
       {Ltv("2020-03-01", 7, 0, 120),
        Document{{"creatday", "2020-03-01"}, {"newuser", 7}, {"day", 1}, {"dayamount", "much"}}});
  EXPECT_EQ(platform::json::Write(GetJson("/system/game/getltvlist",
                                          Range("2020-03-01", "2020-03-01"))["data"]["rows"]),
            "[{\"creatday\":\"2020-03-01\",\"day0\":1.2,\"day1\":0,\"daysum0\":1.2,"
            "\"daysum1\":1.2,\"new\":7}]");
  EXPECT_NE(err_.find("dayamount"), std::string::npos) << err_;
}

TEST_F(LtvSpreadViews, LtvFailureAnswers) {
  Configure("startday = \"1999-01-01\"\n");
  struct Case {
    std::string query;
    const char* answer;
  } cases[] = {
      {"searchData=" + testing::UrlEncode("\"2020\""),
       "{\"code\":-1,\"msg\":\"searchData 不是对象\",\"data\":\"\"}"},
      {Range("2020-03-01", "2020-02-30"),
       "{\"code\":-1,\"msg\":\"searchData 的 1 不是日期（年-月-日）：2020-02-30\",\"data\":\"\"}"},
      {Range("2000-01-01", "2010-01-08"),
       "{\"code\":-1,\"msg\":\"日期范围超过 3660 天\",\"data\":\"\"}"},
      {Range("2020-03-01", "2020-03-01") + "&serverid=" + testing::UrlEncode("1$x"),
       "{\"code\":-1,\"msg\":\"serverid 不是有效的区服编号：1$x\",\"data\":\"\"}"},
  };
  for (const auto& c : cases) EXPECT_EQ(Get("/system/game/getltvlist", c.query), c.answer);

  Configure("");
  EXPECT_EQ(Get("/system/game/getltvlist", Range("2020-03-01", "2020-03-01")),
            "{\"code\":-1,\"msg\":\"startday 未配置\",\"data\":\"\"}");

  // A store that does not answer: a failed query, never an empty page.
  Configure("startday = \"2020-01-01\"\n");
  Bind(Dead());
  EXPECT_EQ(Get("/system/game/getltvlist"), "{\"code\":1,\"msg\":\"查询失败\",\"data\":null}");
}

// ---- level and VIP spreads ----------------------------------------------------------------------

Document Player(int32_t id, Document manager) {
  return Document{{"_id", id}, {"playerManager", std::move(manager)}};
}

TEST_F(LtvSpreadViews, SpreadsOverLevelsAndVipLevelsAscendingNullFirst) {
  Seed(Users("7"), {Player(1, Document{{"level", 1}, {"vipLevel", 0}}),
                    Player(2, Document{{"level", 1}, {"vipLevel", 2}}),
                    Player(3, Document{{"level", 5}, {"vipLevel", 2}}),
                    Player(4, Document{{"level", 3}}), Player(5, Document{{"nickName", "new"}})});
  EXPECT_EQ(Get("/system/game/lv", "serverid=7&page=3"),
            "{\"code\":0,\"msg\":\"success\",\"data\":{\"page\":3,\"records\":0,\"rows\":["
            "{\"count\":1,\"level\":null},{\"count\":2,\"level\":1},{\"count\":1,\"level\":3},"
            "{\"count\":1,\"level\":5}],\"total\":0}}");
  EXPECT_EQ(out_, "4\n");  // the number of rows
  EXPECT_EQ(Get("/system/game/vip", "serverid=7"),
            "{\"code\":0,\"msg\":\"success\",\"data\":{\"page\":0,\"records\":0,\"rows\":["
            "{\"count\":2,\"vipLevel\":null},{\"count\":1,\"vipLevel\":0},"
            "{\"count\":2,\"vipLevel\":2}],\"total\":0}}");
  EXPECT_EQ(out_, "");
}

TEST_F(LtvSpreadViews, SpreadsWithoutServerOrPlayers) {
  // No server id: the database named by the prefix alone, which holds no players here.
  for (const char* path : {"/system/game/lv", "/system/game/vip"}) {
    EXPECT_EQ(Get(path),
              "{\"code\":0,\"msg\":\"success\",\"data\":{\"page\":0,\"records\":0,\"rows\":[],"
              "\"total\":0}}")
        << path;
  }
  Seed(Users(""), {Player(1, Document{{"level", 9}})});
  EXPECT_EQ(platform::json::Write(GetJson("/system/game/lv")["data"]["rows"]),
            "[{\"count\":1,\"level\":9}]");
}

TEST_F(LtvSpreadViews, SpreadFailureAnswers) {
  // An id that would name another database is refused before any query.
  for (const char* id : {"1.x", "a/b", "x y", "7$"}) {
    for (const char* path : {"/system/game/lv", "/system/game/vip"}) {
      EXPECT_EQ(Get(path, "serverid=" + testing::UrlEncode(id)),
                "{\"code\":-1,\"msg\":\"区服ID错误\",\"data\":null}")
          << path << " " << id;
    }
  }
  Bind(Dead());
  for (const char* path : {"/system/game/lv", "/system/game/vip"})
    EXPECT_EQ(Get(path, "serverid=7"), "{\"code\":1,\"msg\":\"查询失败\",\"data\":null}") << path;
}

}  // namespace
}  // namespace opsdesk
