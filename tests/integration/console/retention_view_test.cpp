// The retention and paying-retention views through the router, on seeded statistics records of a
// private database and a pinned clock.
#include <gtest/gtest.h>

#include <cstdlib>
#include <ctime>
#include <memory>
#include <string>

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

Document Record(const char* creatday, int64_t newuser, int64_t day, int64_t daycount) {
  return Document{{"creatday", creatday},
                  {"newuser", newuser},
                  {"day", day},
                  {"daycount", daycount},
                  {"logTime", ""}};
}

class RetentionView : public testing::MongoTest {
 protected:
  testing::ScopedZone zone_{testing::kTestZone};

  void SetUp() override {
    // Today is 2021-01-03 for the default week.
    ptime::SetClock(
        std::make_shared<ptime::ManualClock>(*ptime::ParseDateTime("2021-01-03 10:00:00") * 1000));
    Configure("startday = \"2020-01-15\"\n");
    ctx_ = app::MakeContext(platform::config::Current(), db().pool());
    auto system = router_.MakeGroup("/system");
    app::BindArea(system, "game", app::api::game::Action::Routes(), *ctx_);
  }
  void TearDown() override { ptime::SetClock(nullptr); }

  void Configure(const std::string& top) {
    auto config = platform::config::Parse(top + "[db]\nlogin = \"" + db().name() + "\"\n");
    ASSERT_TRUE(config.ok());
    platform::config::Set(*config);
  }
  void Seed(const char* collection, std::initializer_list<Document> docs) {
    for (const auto& d : docs)
      ASSERT_TRUE(Mgo(db().name(), collection, db().pool()).InsertOne(d).ok());
  }
  // The answer of one GET; what was printed on each stream goes to out_ and err_.
  Value Get(const std::string& path, const std::string& query = "",
            platform::web::Router* router = nullptr) {
    platform::web::RawRequest raw;
    raw.method = "GET";
    raw.target = path + (query.empty() ? "" : "?" + query);
    auto request = platform::web::Request::Parse(std::move(raw));
    EXPECT_TRUE(request.ok());
    platform::log::Capture capture;
    (router ? *router : router_).Dispatch(**request);
    out_ = capture.Text();
    err_ = capture.Text(platform::log::Stream::Err);
    auto parsed = platform::json::Parse((*request)->Response().Body());
    EXPECT_TRUE(parsed.ok) << (*request)->Response().Body();
    return parsed.value;
  }
  static std::string Range(const char* first, const char* last) {
    return "searchData=" +
           testing::UrlEncode(std::string("{\"0\":\"") + first + "\",\"1\":\"" + last + "\"}");
  }

  std::shared_ptr<app::Context> ctx_;
  platform::web::Router router_;
  std::string out_, err_;
};

TEST_F(RetentionView, RowsNewestFirstWithEveryOffset) {
  Seed("luncun", {Record("2020-03-01", 10, 0, 4), Record("2020-03-01", 10, 1, 3),
                  Record("2020-03-01", 10, 2, 1), Record("2020-03-02", 8, 0, 5),
                  Record("2020-03-02", 9, 1, 2),  // a later record of the day wins "new"
                  Record("2020-03-04", 1, 0, 1)});
  Seed("payluncun", {Record("2020-03-01", 10, 1, 2)});
  Value r = Get("/system/game/liucun", Range("2020-03-01", "2020-03-03") + "&page=2&rows=5");
  EXPECT_EQ(platform::json::Write(r),
            "{\"code\":0,\"msg\":\"success\",\"data\":{\"page\":2,\"records\":0,\"rows\":["
            "{\"creatday\":\"2020-03-03\"},"
            "{\"creatday\":\"2020-03-02\",\"day0\":5,\"day1\":2,\"new\":9},"
            "{\"creatday\":\"2020-03-01\",\"day0\":4,\"day1\":3,\"day2\":1,\"new\":10}],"
            "\"total\":0}}");
  EXPECT_NE(out_.find("\"creatday\":\"2020-03-03\""), std::string::npos) << out_;  // the rows line

  r = Get("/system/game/payliucun", Range("2020-03-01", "2020-03-01"));
  EXPECT_EQ(platform::json::Write(r["data"]["rows"]),
            "[{\"creatday\":\"2020-03-01\",\"day1\":2,\"new\":10}]");
  EXPECT_EQ(r["data"]["page"], 0);
}

TEST_F(RetentionView, DefaultWeekAndStartdayClipping) {
  Value r = Get("/system/game/liucun");
  ASSERT_EQ(r["code"], 0);
  ASSERT_EQ(r["data"]["rows"].size(), 7u);
  EXPECT_EQ(r["data"]["rows"][0]["creatday"], "2021-01-02");
  EXPECT_EQ(r["data"]["rows"][6]["creatday"], "2020-12-27");

  Configure("startday = \"2020-05-01\"\n");
  r = Get("/system/game/liucun", Range("2020-04-01", "2020-05-03"));
  ASSERT_EQ(r["data"]["rows"].size(), 3u);
  EXPECT_EQ(r["data"]["rows"][2]["creatday"], "2020-05-01");
  r = Get("/system/game/liucun", Range("2020-04-01", "2020-04-10"));
  EXPECT_EQ(platform::json::Write(r["data"]["rows"]), "[{\"creatday\":\"2020-05-01\"}]");
}

TEST_F(RetentionView, AServerIdReadsThatServersCollection) {
  Seed("luncun", {Record("2020-03-01", 10, 0, 4)});
  Seed("luncun_5", {Record("2020-03-01", 3, 0, 2)});
  Value r = Get("/system/game/liucun", Range("2020-03-01", "2020-03-01") + "&serverid=5");
  EXPECT_EQ(platform::json::Write(r["data"]["rows"]),
            "[{\"creatday\":\"2020-03-01\",\"day0\":2,\"new\":3}]");
  r = Get("/system/game/liucun", Range("2020-03-01", "2020-03-01") + "&serverid=6");
  EXPECT_EQ(platform::json::Write(r["data"]["rows"]), "[{\"creatday\":\"2020-03-01\"}]");
}

// A record of another kind still gives what can be read of it; the failure goes to standard
// error.
TEST_F(RetentionView, ARecordThatDoesNotDecode) {
  Seed("luncun",
       {Document{{"creatday", "2020-03-01"}, {"newuser", 7}, {"day", 1}, {"daycount", "many"}}});
  Value r = Get("/system/game/liucun", Range("2020-03-01", "2020-03-01"));
  EXPECT_EQ(platform::json::Write(r["data"]["rows"]),
            "[{\"creatday\":\"2020-03-01\",\"day1\":0,\"new\":7}]");
  EXPECT_NE(err_.find("daycount"), std::string::npos) << err_;
}

TEST_F(RetentionView, FailureAnswers) {
  struct Case {
    std::string query;
    const char* answer;
  } cases[] = {
      {"searchData=" + testing::UrlEncode("[1,2]"),
       "{\"code\":-1,\"msg\":\"searchData 不是对象\",\"data\":\"\"}"},
      {"searchData=" + testing::UrlEncode("{\"0\":\"2020-03-01\"}"),
       "{\"code\":-1,\"msg\":\"searchData 缺少 1\",\"data\":\"\"}"},
      {Range("2020-03-01", "2020-13-01"),
       "{\"code\":-1,\"msg\":\"searchData 的 1 不是日期（年-月-日）：2020-13-01\",\"data\":\"\"}"},
      {Range("2000-01-01", "2020-01-01"),
       "{\"code\":-1,\"msg\":\"日期范围超过 3660 天\",\"data\":\"\"}"},
      {Range("2020-03-01", "2020-03-01") + "&serverid=" + testing::UrlEncode("1.x"),
       "{\"code\":-1,\"msg\":\"serverid 不是有效的区服编号：1.x\",\"data\":\"\"}"},
  };
  Configure("startday = \"1999-01-01\"\n");
  for (const auto& c : cases) {
    for (const char* path : {"/system/game/liucun", "/system/game/payliucun"})
      EXPECT_EQ(platform::json::Write(Get(path, c.query)), c.answer) << path << " " << c.query;
  }
  Configure("startday = \"soon\"\n");
  EXPECT_EQ(platform::json::Write(Get("/system/game/liucun", Range("2020-03-01", "2020-03-01"))),
            "{\"code\":-1,\"msg\":\"startday 不是日期（年-月-日）：soon\",\"data\":\"\"}");

  // A store that does not answer: a failed query, never an empty page.
  auto dead = platform::mongo::Pool::Create("mongodb://127.0.0.1:" + testing::ClosedPort() +
                                            "/?serverSelectionTimeoutMS=200&connectTimeoutMS=200");
  ASSERT_TRUE(dead.ok());
  Configure("startday = \"2020-01-01\"\n");
  auto dead_ctx = app::MakeContext(platform::config::Current(), dead.value());
  platform::web::Router router;
  auto system = router.MakeGroup("/system");
  app::BindArea(system, "game", app::api::game::Action::Routes(), *dead_ctx);
  for (const char* path : {"/system/game/liucun", "/system/game/payliucun"}) {
    EXPECT_EQ(platform::json::Write(Get(path, "", &router)),
              "{\"code\":1,\"msg\":\"查询失败\",\"data\":null}")
        << path;
  }
}

}  // namespace
}  // namespace opsdesk
