#pragma once
// The statistics views' test fixture: the game area bound on a router over a private MongoDB
// database ("db.core", "db.login" and "db.prefix" all name it), the zone pinned, the clock at
// 2021-01-03 10:00:00 and "startday" 2020-01-15 unless a test configures otherwise.
#include <gtest/gtest.h>

#include <cstdint>
#include <memory>
#include <string>
#include <utility>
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

namespace opsdesk::testing {

// The record of a (registration day, day offset) pair with its figure and logTime.
inline platform::mongo::Document PairRecord(const char* creatday, int64_t newuser, int64_t day,
                                            const char* figure, int64_t value,
                                            platform::mongo::Value log_time) {
  return platform::mongo::Document{{"creatday", creatday},
                                   {"newuser", newuser},
                                   {"day", day},
                                   {figure, value},
                                   {"logTime", std::move(log_time)}};
}

// A retention or paying-retention record ("luncun", "payluncun" and their servers' collections).
inline platform::mongo::Document RetentionRecord(const char* creatday, int64_t newuser, int64_t day,
                                                 int64_t daycount) {
  return PairRecord(creatday, newuser, day, "daycount", daycount, "");
}

// A lifetime-value record of an amount in cents ("ltv" and its servers' collections).
inline platform::mongo::Document LtvRecord(const char* creatday, int64_t newuser, int64_t day,
                                           int64_t cents) {
  return PairRecord(creatday, newuser, day, "dayamount", cents, int64_t{1583020800000});
}

class StatsView : public MongoTest {
 protected:
  using Mgo = library::mongo::Mgo;
  using Document = platform::mongo::Document;
  using Value = platform::json::Value;

  ScopedZone zone_{kTestZone};

  void SetUp() override { Configure("startday = \"2020-01-15\"\n"); }
  void TearDown() override {
    for (const auto& extra : extra_dbs_) (void)db().pool()->DropDatabase(extra);
  }

  // The configuration: `top` and the database keys; the routes bound anew on the test server.
  void Configure(const std::string& top) {
    const std::string name = db().name();
    auto config = platform::config::Parse(top + "[db]\ncore = \"" + name + "\"\nlogin = \"" + name +
                                          "\"\nprefix = \"" + name + "\"\n");
    ASSERT_TRUE(config.ok());
    config_ = *config;
    Bind(db().pool());
  }
  // The routes on a context over pool (the test server, or one that does not answer).
  void Bind(const std::shared_ptr<platform::mongo::Pool>& pool) {
    Bind(app::MakeContext(config_, pool, clock_));
  }
  void Bind(std::shared_ptr<app::Context> ctx) {
    router_ = std::make_unique<platform::web::Router>();  // before the context it points at
    ctx_ = std::move(ctx);
    auto system = router_->MakeGroup("/system");
    app::BindArea(system, "game", app::api::game::Action::Routes(), *ctx_);
  }
  // A pool whose server never answers.
  static std::shared_ptr<platform::mongo::Pool> Dead() {
    auto dead =
        platform::mongo::Pool::Create("mongodb://127.0.0.1:" + ClosedPort() +
                                      "/?serverSelectionTimeoutMS=200&connectTimeoutMS=200");
    EXPECT_TRUE(dead.ok());
    return dead.ok() ? *dead : nullptr;
  }

  Mgo Stats(const std::string& collection) { return Mgo(db().name(), collection, db().pool()); }
  void Seed(const std::string& collection, std::initializer_list<Document> docs) {
    for (const auto& d : docs) ASSERT_TRUE(Stats(collection).InsertOne(d).ok());
  }
  void Seed(const Mgo& m, std::initializer_list<Document> docs) {
    for (const auto& d : docs) ASSERT_TRUE(m.InsertOne(d).ok());
  }
  // The players' collection of server id (db.prefix + id), dropped after the test.
  Mgo Users(const std::string& server_id) {
    if (!server_id.empty()) extra_dbs_.push_back(db().name() + server_id);
    return Mgo(db().name() + server_id, "user", db().pool());
  }

  // The answer of one GET as text; what was printed on each stream goes to out_ and err_.
  std::string GetText(const std::string& path, const std::string& query = "") {
    platform::web::RawRequest raw;
    raw.method = "GET";
    raw.target = path + (query.empty() ? "" : "?" + query);
    auto request = platform::web::Request::Parse(std::move(raw));
    EXPECT_TRUE(request.ok());
    if (!request.ok()) return "";
    platform::log::Capture capture;
    router_->Dispatch(**request);
    out_ = capture.Text();
    err_ = capture.Text(platform::log::Stream::Err);
    return std::string((*request)->Response().Body());
  }
  Value Get(const std::string& path, const std::string& query = "") {
    const std::string body = GetText(path, query);
    auto parsed = platform::json::Parse(body);
    EXPECT_TRUE(parsed.ok) << body;
    return parsed.value;
  }
  // The rows of a successful answer as JSON text.
  std::string Rows(const std::string& path, const std::string& query) {
    Value r = Get(path, query);
    EXPECT_EQ(r["code"], 0) << platform::json::Write(r);
    return platform::json::Write(r["data"]["rows"]);
  }
  static std::string Range(const char* first, const char* last) {
    return "searchData=" +
           UrlEncode(std::string("{\"0\":\"") + first + "\",\"1\":\"" + last + "\"}");
  }

  // The clock at 2021-01-03 10:00:00 local, and the configuration of the last Configure.
  std::shared_ptr<platform::time::ManualClock> clock_ =
      std::make_shared<platform::time::ManualClock>(
          *platform::time::ParseDateTime("2021-01-03 10:00:00") * 1000);
  std::shared_ptr<const platform::config::Snapshot> config_;
  std::shared_ptr<app::Context> ctx_;  // outlives the router, whose routes point at it
  std::unique_ptr<platform::web::Router> router_;
  std::vector<std::string> extra_dbs_;
  std::string out_, err_;
};

}  // namespace opsdesk::testing
