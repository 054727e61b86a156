// The console's player views through the router: player lookup and item holdings, the item log
// with its flow audit, the chat cache and the online counts, on a private MongoDB database, a
// Redis database of their own and game tables in a scratch directory.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <random>
#include <string>
#include <utility>
#include <vector>

#include "app/api/game/action.h"
#include "app/context/context.h"
#include "app/context/route.h"
#include "app/service/game/item_log.h"
#include "app/service/game/live.h"
#include "library/codeutil/codeutil.h"
#include "library/mongo/gameinfo/gameinfo.h"
#include "platform/config/config.h"
#include "platform/json/writer.h"
#include "platform/log/log.h"
#include "platform/redis/redis.h"
#include "platform/web/router.h"
#include "support/http_text.h"
#include "support/mongo_fixture.h"
#include "support/pinned_zone.h"
#include "support/services.h"

namespace opsdesk {
namespace {

using library::mongo::Mgo;
using platform::json::Value;
using platform::mongo::DateTime;
using platform::mongo::Document;
namespace gameinfo = library::mongo::gameinfo;
namespace svc = app::service::game;
using Fields = std::vector<std::pair<std::string, std::string>>;

// 2021-03-04 05:06:07.123 at UTC+8, the zone the tests pin.
constexpr int64_t kMs = 1614805567123;

// Fixture for the player views: it builds a context whose configuration names the test database as
// both core and prefix, attaches a scratch table directory and a Redis client on a database of its
// own, and binds the game area under "/system" on a fresh router. Tests then send requests through
// Call or Env and compare the JSON answers.
class PlayerViews : public testing::MongoTest {
 protected:
  // Constructed before SetUp runs and restored when the fixture is destroyed, so every time text
  // expected below can carry "+0800 CST".
  testing::ScopedZone zone_{"Asia/Shanghai"};

  // Configure must come first because it creates ctx_; the tables and Redis client are attached to
  // that context afterwards.
  void SetUp() override {
    Configure("");
    // A unique directory per test keeps concurrent runs from reading each other's tables.
    tables_ = std::filesystem::temp_directory_path() / testing::UniqueName("tables");
    std::filesystem::create_directories(tables_);
    // Item ids become the "itemname" of item rows and holdings; the reason ids 4 and 7 become
    // "reason" names. Ids missing from these tables are shown unnamed.
    WriteTable("Item.csv", "Id,Note\n2001,金币\n2002,宝石\n");
    WriteTable("Reason.csv", "Id,Name,Notes\n4,gm,GM修改\n7,shop,商店购买\n");
    // FiltersAndNames shows that this cache reads the file again after it is removed or rewritten.
    ctx_->tables = std::make_shared<library::codeutil::TableCache>(tables_.string());

    platform::redis::Options o;
    o.host = testing::services().redis_host;
    o.port = testing::services().redis_port;
    // A database number of its own, emptied before use, so keys from other tests never show up in
    // chat or online lists.
    o.db = testing::UniqueRedisDb();
    redis_ = std::make_shared<platform::redis::Client>(o);
    // ASSERT so a test never runs against leftover keys when the flush fails.
    ASSERT_TRUE(redis_->Command({"FLUSHDB"}).ok());
    ctx_->redis = redis_;
  }
  void TearDown() override {
    // redis_ may still be null if SetUp stopped early; the results of cleanup are ignored on
    // purpose so that TearDown always reaches the other steps.
    if (redis_) (void)redis_->Command({"FLUSHDB"});
    // Only the per-server databases recorded by ServerDb are dropped here.
    for (const auto& extra : extra_dbs_) (void)db().pool()->DropDatabase(extra);
    std::filesystem::remove_all(tables_);
  }

  // The configuration with the default server ("mongo-port") given, or without the key for "".
  void Configure(const std::string& default_server) {
    // "mongo-port" carries the default server id; an empty argument leaves the key out, so
    // requests without "serverid" use the prefix alone.
    std::string text = default_server.empty() ? "" : "mongo-port = \"" + default_server + "\"\n";
    // With the prefix equal to the test database name, server "7" maps to that name followed by
    // "7", and the empty id maps to the test database itself.
    text += "[db]\ncore = \"" + db().name() + "\"\nprefix = \"" + db().name() + "\"\n";
    auto config = platform::config::Parse(text);
    ASSERT_TRUE(config.ok());
    // Configure can run again in the middle of a test; MakeContext replaces ctx_, so the Redis
    // client and table cache of the previous context are carried over. On the first call ctx_ is
    // still null and nothing is carried.
    auto redis = ctx_ ? ctx_->redis : nullptr;
    auto tables = ctx_ ? ctx_->tables : nullptr;
    ctx_ = app::MakeContext(*config, db().pool());
    if (redis) ctx_->redis = redis;
    if (tables) ctx_->tables = tables;
    // Routes are bound against *ctx_, so a new router is built to serve each new context.
    router_ = std::make_unique<platform::web::Router>();
    auto system = router_->MakeGroup("/system");
    app::BindArea(system, "game", app::api::game::Action::Routes(), *ctx_);
  }

  void WriteTable(const char* file, const std::string& text) {
    // Binary mode writes the "\n" separators unchanged; the temporary stream is flushed and closed
    // at the end of the statement.
    std::ofstream(tables_ / file, std::ios::binary) << text;
  }

  // A handle like the real one whose store is out of reach (nothing listens on its port).
  Mgo Unreachable(const Mgo& real) {
    // One closed-port pool is created lazily and shared by every unreachable handle of a test; the
    // 300 ms timeouts keep each failing query short.
    if (!down_) {
      platform::mongo::PoolOptions o;
      o.connect_timeout = std::chrono::milliseconds(300);
      o.server_selection_timeout = std::chrono::milliseconds(300);
      auto pool =
          platform::mongo::Pool::Create("mongodb://127.0.0.1:" + testing::ClosedPort() + "/", o);
      EXPECT_TRUE(pool.ok());
      down_ = *pool;
    }
    // Database and collection names stay the same as the real handle's, so only the connection
    // differs.
    return Mgo(real.database(), real.collection(), down_);
  }

  // The per-server database of server id (db.prefix + id), dropped after the test.
  Mgo ServerDb(const std::string& server_id, const char* collection) {
    // The empty id names the base test database, which is not put on the drop list.
    if (!server_id.empty()) extra_dbs_.push_back(db().name() + server_id);
    return Mgo(db().name() + server_id, collection, db().pool());
  }

  // Builds a raw request, by default a form POST, dispatches it and returns the parsed JSON
  // answer. A failed parse is reported, but the value from the parse is still returned.
  Value Call(const std::string& target, const Fields& fields = {}, std::string method = "POST",
             std::string content_type = "application/x-www-form-urlencoded",
             std::string body = "") {
    platform::web::RawRequest raw;
    raw.method = std::move(method);
    raw.target = target;
    // An explicit body, such as JSON, takes the place of the form fields. The Content-Type header
    // is only sent with a body, so a call without fields carries neither.
    if (body.empty()) body = testing::FormBody(fields);
    if (!body.empty()) raw.headers.emplace_back("Content-Type", content_type);
    raw.body = std::move(body);
    auto request = platform::web::Request::Parse(std::move(raw));
    EXPECT_TRUE(request.ok());
    // Dispatch writes the answer into the request object, which is where the body is read from
    // next.
    router_->Dispatch(**request);
    auto parsed = platform::json::Parse((*request)->Response().Body());
    EXPECT_TRUE(parsed.ok) << (*request)->Response().Body();
    return parsed.value;
  }
  // "code msg data" of an answer.
  std::string Env(const std::string& target, const Fields& fields = {}) {
    // Squeezes an answer into one line, for example "0 success {...}" or "1 <message> null", so
    // that a whole case compares as one string.
    Value v = Call(target, fields);
    return std::to_string(v["code"].get<int>()) + " " + v["msg"].get<std::string>() + " " +
           platform::json::Write(v["data"]);
  }

  // Replaced by each Configure call; handlers are bound to the context this points to.
  std::shared_ptr<app::Context> ctx_;
  std::unique_ptr<platform::web::Router> router_;
  // Kept apart from ctx_->redis so TearDown flushes the test's database even after a test swaps
  // the context's client, as OutagesAnswerAFailure does.
  std::shared_ptr<platform::redis::Client> redis_;
  std::filesystem::path tables_;
  // Filled by ServerDb and dropped in TearDown.
  std::vector<std::string> extra_dbs_;
  // Shared closed-port pool; null until the first Unreachable call.
  std::shared_ptr<platform::mongo::Pool> down_;
};

// ---- player lookup ------------------------------------------------------------------------------

Document Player(int32_t id, Document manager) {
  // Player documents keep their profile under "playerManager"; the lookup and spread views read it
  // from there.
  return Document{{"_id", id}, {"playerManager", std::move(manager)}};
}

// A player can be found by nickname ("uid"), numeric id ("sdkuid") or account ("openid"). The
// nickname takes precedence, empty fields count as absent, and a lookup with no key returns an
// empty page.
TEST_F(PlayerViews, PlayerByNicknameIdOrAccount) {
  // The base database is the one a request without "serverid" reaches while no "mongo-port" is
  // configured.
  Mgo users = ServerDb("", gameinfo::TableZelkUser);
  ASSERT_TRUE(users
                  .InsertOne(Player(8, Document{{"nickName", "阿狸"},
                                                {"openId", "acc-8"},
                                                {"level", 30},
                                                {"createTime", int64_t{kMs}},
                                                {"loginTime", DateTime{kMs - 123}}}))
                  .ok());
  // The same nickname again: only the store's first match is shown.
  ASSERT_TRUE(users.InsertOne(Player(9, Document{{"nickName", "阿狸"}, {"openId", "acc-9"}})).ok());
  // A record with no profile at all: its name fields come out null and its times come out as the
  // zero time.
  ASSERT_TRUE(users.InsertOne(Document{{"_id", 10}}).ok());  // no profile at all

  // createTime is stored as milliseconds and keeps ".123"; loginTime is kMs - 123, a whole second,
  // so it shows no fraction.
  const std::string ali =
      R"({"page":0,"records":0,"rows":[{"createTime":"2021-03-04 05:06:07.123 +0800 CST","id":8,)"
      R"("level":30,"loginTime":"2021-03-04 05:06:07 +0800 CST","nickName":"阿狸","openId":"acc-8"}],"total":0})";
  // The text shown for a missing or unusable time.
  const std::string zero = "0001-01-01 00:00:00 +0000 UTC";
  struct Case {
    std::string target;
    Fields fields;
    std::string answer;
  } cases[] = {
      {"/system/game/playerinfo", {{"uid", "阿狸"}}, "0 success " + ali},
      {"/system/game/playerinfo", {{"sdkuid", "010"}}, "0 success " + ali},  // octal: player 8
      {"/system/game/playerinfo", {{"openid", "acc-8"}}, "0 success " + ali},
      // The nickname wins over the account.
      {"/system/game/playerinfo", {{"uid", "阿狸"}, {"openid", "acc-9"}}, "0 success " + ali},
      {"/system/game/playerinfo", {{"uid", ""}, {"sdkuid", "8"}}, "0 success " + ali},
      {"/system/game/playerinfo", {{"sdkuid", "99"}}, "1 无角色信息 null"},
      {"/system/game/playerinfo", {{"openid", "nobody"}}, "1 无角色信息 null"},
      {"/system/game/playerinfo", {}, R"(0 success {"page":0,"records":0,"rows":[],"total":0})"},
      // The page comes from the query string.
      {"/system/game/playerinfo?page=3", {{"uid", "nobody here"}}, "1 无角色信息 null"},
      {"/system/game/playerinfo?page=3",
       {{"serverid", ""}},
       R"(0 success {"page":3,"records":0,"rows":[],"total":0})"},
      {"/system/game/playerinfo",
       {{"sdkuid", "10"}},
       R"(0 success {"page":0,"records":0,"rows":[{"createTime":")" + zero +
           R"(","id":10,"level":null,"loginTime":")" + zero +
           R"(","nickName":null,"openId":null}],"total":0})"},
      {"/system/game/playerinfo", {{"uid", "阿狸"}, {"serverid", "x/y"}}, "-1 区服ID错误 null"},
      {"/system/game/playerinfo", {{"uid", "阿狸"}, {"serverid", "1.2"}}, "-1 区服ID错误 null"},
  };
  // Each case carries its own target, so the page from the query string can be tested along with
  // the form fields.
  for (const auto& c : cases) EXPECT_EQ(Env(c.target, c.fields), c.answer) << c.target;

  // The page is echoed from the query string even though the lookup itself comes from the form.
  Value paged = Call("/system/game/playerinfo?page=2", {{"uid", "阿狸"}});
  EXPECT_EQ(paged["data"]["page"], 2);
  EXPECT_EQ(paged["data"]["rows"][0]["id"], 8);
}

// With every query bound to fail, a code-0 empty answer shows that values given only in the query
// string or in a JSON body were never used as lookup keys.
TEST_F(PlayerViews, PlayerValuesOutsideTheFormFieldsAreNotRead) {
  // Every query would fail on this handle: an answer of code 0 shows that nothing was read.
  ctx_->game.ModelZelkUser = Unreachable(ctx_->game.ModelZelkUser);
  const std::string empty = R"(0 success {"page":0,"records":0,"rows":[],"total":0})";
  // Same as Env, but applied to the answer of a Call made with another method or content type.
  auto env = [](const Value& v) {
    return std::to_string(v["code"].get<int>()) + " " + v["msg"].get<std::string>() + " " +
           platform::json::Write(v["data"]);
  };
  // A GET with no form body: "uid" from the query string alone is not read.
  EXPECT_EQ(env(Call("/system/game/playerinfo?uid=x", {}, "GET")), empty);
  EXPECT_EQ(env(Call("/system/game/playerinfo", {}, "POST", "application/json", R"({"uid":"x"})")),
            empty);
  // With form fields the query string's values count too; the store is asked and fails.
  EXPECT_EQ(env(Call("/system/game/playerinfo?uid=x", {{"serverid", ""}})), "1 查询失败 null");
  // A form field reaches the store, and the unreachable store gives code 1 rather than "no such
  // player".
  EXPECT_EQ(Env("/system/game/playerinfo", {{"uid", "x"}}), "1 查询失败 null");
}

// createTime stored as seconds, milliseconds, microseconds, doubles, BSON dates or texts is shown
// as a local time with only as many fraction digits as it has. A value outside the dates that can
// be shown is echoed as its number, with one WARN line.
TEST_F(PlayerViews, ProfileTimesInTheLongForm) {
  Mgo users = ServerDb("", gameinfo::TableZelkUser);
  const std::string at = "2021-03-04 05:06:07 +0800 CST";
  const std::string zero = "0001-01-01 00:00:00 +0000 UTC";
  struct Case {
    platform::mongo::Value stored;
    std::string shown;
    bool warned = false;  // outside the dates that can be shown: the stored number, and a WARN
  } cases[] = {
      {int32_t{1614805567}, at},                                            // seconds
      {int64_t{kMs}, "2021-03-04 05:06:07.123 +0800 CST"},                  // milliseconds
      {int64_t{kMs * 1000 + 456}, "2021-03-04 05:06:07.123456 +0800 CST"},  // microseconds
      {double(kMs), "2021-03-04 05:06:07.123 +0800 CST"},
      {DateTime{kMs}, "2021-03-04 05:06:07.123 +0800 CST"},
      {"1614805567", at},
      {"2021-03-04 05:06:07", at},
      {"2021/03/04 05:06:07.5", "2021-03-04 05:06:07.5 +0800 CST"},
      {"2021-03-03T21:06:07Z", at},
      {"not a time", zero},
      {"", zero},
      {int32_t{0}, zero},
      {true, zero},
      {int64_t{-5000000000000000000}, "-5000000000000000000", true},
      {"-5000000000000000000", "-5000000000000000000", true},
      {-5e18, "-5000000000000000000", true},
      {DateTime{-9000000000000000000}, "-9000000000000000000", true},
      {int64_t{-62135596800 - 86400}, "-62135683200", true},  // the last day of year 0
  };
  // Starts at 100; ++id gives 101 to the first case, so each case reads back only its own record.
  int32_t id = 100;
  for (const auto& c : cases) {
    ASSERT_TRUE(users.InsertOne(Player(++id, Document{{"createTime", c.stored}})).ok());
    // A fresh capture per case, so the warning count covers this single request.
    platform::log::Capture capture;
    Value v = Call("/system/game/playerinfo", {{"sdkuid", std::to_string(id)}});
    ASSERT_EQ(v["code"], 0) << platform::json::Write(v);
    EXPECT_EQ(v["data"]["rows"][0]["createTime"], c.shown)
        << platform::json::Write(c.stored.ToJson());
    // Exactly one WARN is expected for an out-of-range value and none otherwise.
    size_t warnings = 0;
    for (const auto& line : capture.Lines())
      if (line.find("[WARN]") != std::string::npos) ++warnings;
    EXPECT_EQ(warnings, c.warned ? 1u : 0u) << platform::json::Write(c.stored.ToJson());
    // No loginTime is stored, so it always shows the zero time.
    EXPECT_EQ(v["data"]["rows"][0]["loginTime"], zero);  // missing
  }
}

// "serverid" picks the per-server database; without it, the configured "mongo-port" server is
// used, or the prefix database when no such server is set.
TEST_F(PlayerViews, PlayerOfTheRequestedOrDefaultServer) {
  ASSERT_TRUE(ServerDb("7", gameinfo::TableZelkUser)
                  .InsertOne(Player(1, Document{{"nickName", "seven"}}))
                  .ok());
  ASSERT_TRUE(ServerDb("", gameinfo::TableZelkUser)
                  .InsertOne(Player(2, Document{{"nickName", "plain"}}))
                  .ok());
  // Returns the found id, or minus the answer code, so -1 stands for a code-1 "no player" answer.
  auto id = [&](const Fields& f) {
    Value v = Call("/system/game/playerinfo", f);
    return v["code"] == 0 ? v["data"]["rows"][0]["id"].get<int>() : -v["code"].get<int>();
  };
  // Without "serverid" and without "mongo-port": the database named by db.prefix alone.
  EXPECT_EQ(id({{"uid", "plain"}}), 2);
  EXPECT_EQ(id({{"uid", "seven"}, {"serverid", "7"}}), 1);
  // From here on, server 7 is the default, so a bare lookup no longer sees the prefix database.
  Configure("7");
  EXPECT_EQ(id({{"uid", "seven"}}), 1);
  // "plain" lives only in the prefix database, so on server 7 the answer is code 1.
  EXPECT_EQ(id({{"uid", "plain"}}), -1);  // 无角色信息 on server 7
}

// ---- item holdings ------------------------------------------------------------------------------

Document Holder(int32_t id, int vip, Document item_map) {
  // A holder has a VIP level under "playerManager" and items keyed by the id text under
  // "itemManager.itemMap".
  return Document{{"_id", id},
                  {"playerManager", Document{{"vipLevel", vip}, {"nickName", "n"}}},
                  {"itemManager", Document{{"itemMap", std::move(item_map)}}}};
}

// The item entry shape the holdings view reads its id and count from.
Document Held(int32_t item, int32_t num) { return Document{{"itemId", item}, {"itemNum", num}}; }

// The holdings view lists, for the '#'-separated player ids, each player whose item map holds the
// asked item, together with the count and VIP level. Without either "uid" or "itemId" it lists
// nothing.
TEST_F(PlayerViews, HoldingsOfTheListedPlayers) {
  Mgo users = ServerDb("", gameinfo::TableZelkUser);
  const Document docs[] = {
      Holder(1, 3, Document{{"2001", Held(2001, 5)}}),
      Holder(2, 0, Document{{"2002", Held(2002, 1)}, {"2001", Held(2001, 7)}}),
      Holder(0, 1, Document{{"2001", Held(2001, 1)}}),
      Holder(3, 1, Document{{"2001", Document{}}}),  // an empty entry holds nothing
      Holder(4, 1, Document{{"2001", nullptr}}),
      Holder(5, 1, Document{{"2001", 9}}),  // not an embedded document
      Document{{"_id", 6}, {"playerManager", Document{{"vipLevel", 2}}}},  // no itemManager
      Document{{"_id", 7},
               {"itemManager", Document{{"itemMap", Document{{"2001", Held(2001, 2)}}}}}},
      Holder(9, 1, Document{{"20010", Held(20010, 1)}}),  // the key must match exactly
  };
  // Each record goes in separately; ASSERT stops the test on the first failed insert.
  for (const auto& d : docs) ASSERT_TRUE(users.InsertOne(d).ok());
  // Checks that every answer has code 0 and that total and current are always 0, then returns the
  // listed uids in answer order.
  auto uids = [&](const Fields& f) {
    Value v = Call("/system/game/getuseritemlist", f);
    EXPECT_EQ(v["code"], 0) << platform::json::Write(v);
    EXPECT_EQ(v["data"]["total"], 0);
    EXPECT_EQ(v["data"]["current"], 0);
    std::vector<int> out;
    for (const auto& r : v["data"]["rows"]) out.push_back(r["uid"].get<int>());
    return out;
  };
  using Ids = std::vector<int>;
  // The two players and player 0 from the empty last piece; the last returned first.
  EXPECT_EQ(uids({{"uid", "1#2#"}, {"itemId", "2001"}}), (Ids{0, 2, 1}));
  // Only player 1 qualifies. 3 has an empty entry, 4 a null one, 5 a number, 6 no itemManager, 7
  // no playerManager, and 9 only the key "20010".
  EXPECT_EQ(uids({{"uid", "1#3#4#5#6#7#9"}, {"itemId", "2001"}}), (Ids{1}));
  EXPECT_EQ(uids({{"uid", "1#2"}, {"itemId", "2002"}}), (Ids{2}));
  // An item nobody holds gives an empty list, not a failure.
  EXPECT_EQ(uids({{"uid", "1#2"}, {"itemId", "2003"}}), Ids{});
  EXPECT_EQ(uids({{"uid", "1#2"}}), Ids{});
  EXPECT_EQ(uids({{"itemId", "2001"}}), Ids{});

  EXPECT_EQ(
      Env("/system/game/getuseritemlist", {{"uid", "2"}, {"itemId", "2001"}}),
      R"(0 success {"current":0,"rows":[{"itemId":2001,"itemNum":7,"uid":2,"vipLevel":0}],"total":0})");
  // A server id holding "$" is refused before the store is asked.
  EXPECT_EQ(
      Env("/system/game/getuseritemlist", {{"uid", "2"}, {"itemId", "2001"}, {"serverid", "$x"}}),
      "-1 区服ID错误 null");
}

// ---- item log -----------------------------------------------------------------------------------

gameinfo::ItemLog Change(int32_t uid, int32_t type, int64_t ms, int32_t item, int32_t num,
                         int32_t total, int32_t reason = 4) {
  // Item-log record for the audit and filter tests; the time is stored as millisecond text. Level
  // and ExitInfo are fixed so that row texts can be compared whole, and each record gets a fresh
  // ObjectId.
  gameinfo::ItemLog l;
  l.Id = platform::mongo::ObjectId::Generate();
  l.Uid = uid;
  l.Type = type;
  l.Level = 12;
  l.Time = std::to_string(ms);
  l.Reason = reason;
  l.ItemId = item;
  l.ItemNum = num;
  l.ItemTotalNum = total;
  l.ExitInfo = "x";
  return l;
}

// Adds the base database's item-log collection and helpers that list rows and pick out their
// times.
class ItemLogs : public PlayerViews {
 protected:
  // The base SetUp must run first, because it provides the database that ServerDb names.
  void SetUp() override {
    PlayerViews::SetUp();
    logs_ = ServerDb("", gameinfo::TableItemlog);
  }
  void Add(const gameinfo::ItemLog& l) { ASSERT_TRUE(logs_.InsertRecord(l).ok()); }
  // Every answer checked here must have code 0; only the "data" part is returned.
  Value List(const Fields& f) {
    Value v = Call("/system/game/getitemloglist", f);
    EXPECT_EQ(v["code"], 0) << platform::json::Write(v);
    return v["data"];
  }
  // The "time" texts of the rows (unaudited rows: numbers and texts as stored).
  static std::vector<std::string> Times(const Value& data) {
    std::vector<std::string> out;
    for (const auto& r : data["rows"]) out.push_back(r["time"].get<std::string>());
    return out;
  }
  // The base database's item-log collection, the one that requests without "serverid" read.
  Mgo logs_;
};

// A stored time that no date can show is listed as stored, with one WARN line, never as a false
// date.
TEST_F(ItemLogs, TimeOutsideTheDatesIsShownAsStored) {
  // The same fields as a normal record, with only the time replaced by one beyond any showable
  // date.
  gameinfo::ItemLog far = Change(1, 0, kMs, 2001, 1, 1);
  far.Time = "-5000000000000000000";
  Add(far);
  // One second after kMs, so it is shown as 05:06:08.
  Add(Change(1, 0, kMs + 1000, 2001, 1, 2));
  platform::log::Capture capture;
  // Rows are listed oldest first, and the far-out time sorts before the normal one.
  EXPECT_EQ(Times(List({{"uid", "1"}})),
            (std::vector<std::string>{"-5000000000000000000", "2021-03-04 05:06:08"}));
  size_t warnings = 0;
  for (const auto& line : capture.Lines())
    if (line.find("[WARN]") != std::string::npos) ++warnings;
  EXPECT_EQ(warnings, 1u);
}

// Each row except the last is audited against the next one. A gain (type 0) predicts the earlier
// total as total - num, and a loss (type 1) as total + num. A prediction that differs from the
// row's own total sets state 1, and any other type gives totalnum 0 with state 1.
TEST_F(ItemLogs, AuditJoinsAndBreaksForGainsAndLosses) {
  const int64_t t = kMs;
  // Player 100's gold, oldest first; player 200 and another item in between.
  Add(Change(100, 0, t + 1000, 2001, 5, 5));
  Add(Change(100, 0, t + 2000, 2001, 5, 10));  // gain joins: 10 - 5 = 5
  Add(Change(200, 0, t + 2500, 2001, 9, 99));
  Add(Change(100, 1, t + 3000, 2001, 3, 7));  // loss joins: 7 + 3 = 10
  Add(Change(100, 0, t + 3500, 2002, 1, 1));
  Add(Change(100, 0, t + 4000, 2001, 1, 9));      // gain breaks: 9 - 1 = 8, not 7
  Add(Change(100, 1, t + 5000, 2001, 2, 6));      // loss breaks: 6 + 2 = 8, not 9
  Add(Change(100, 2, t + 6000, 2001, 1, 6, 99));  // another kind: the row before is marked
  // Player 200 and item 2002 are filtered out, leaving the six gold rows of player 100.
  Value data = List({{"uid", "100"}, {"itemId", "2001"}});
  EXPECT_EQ(data["total"], 6);
  EXPECT_EQ(data["current"], 0);
  ASSERT_EQ(data["rows"].size(), 6u);
  std::vector<std::string> audit;
  for (const auto& r : data["rows"]) {
    audit.push_back(platform::json::Write(r["totalnum"]) + "/" + platform::json::Write(r["state"]));
  }
  // Row 2 (total 7) is followed by a gain of 1 to 9: 9 - 1 = 8 ≠ 7, so it is marked. Row 3 (total
  // 9) is followed by a loss of 2 to 6: 6 + 2 = 8 ≠ 9. The last row stays unaudited, with numbers
  // 0/0.
  EXPECT_EQ(audit, (std::vector<std::string>{R"("5"/"0")", R"("10"/"0")", R"("8"/"1")",
                                             R"("8"/"1")", R"("0"/"1")", "0/0"}));
  // An audited row holds texts only; the last row keeps the kinds of the table.
  EXPECT_EQ(
      platform::json::Write(data["rows"][1]),
      R"({"exitInfo":"x","itemid":"2001","itemname":"金币","itemnum":"5","itemtotalnum":"10",)"
      R"("level":"12","reason":"GM修改","reasonid":"4","state":"0","time":"2021-03-04 05:06:09",)"
      R"("totalnum":"10","typenum":"0","uid":"100"})");
  // Reason 99 is missing from Reason.csv, so this unaudited row shows a null reason next to a
  // numeric reasonid.
  EXPECT_EQ(platform::json::Write(data["rows"][5]),
            R"({"exitInfo":"x","itemid":2001,"itemname":"金币","itemnum":1,"itemtotalnum":6,)"
            R"("level":12,"reason":null,"reasonid":99,"state":0,"time":"2021-03-04 05:06:13",)"
            R"("totalnum":0,"typenum":2,"uid":100})");
  // The reason missing from the table in an audited row is the empty text.
  EXPECT_EQ(data["rows"][4]["reasonid"], "4");
  // A newer record makes the former last row (reason 99) an audited row at index 5, where the
  // missing name becomes "" instead of null.
  Add(Change(100, 0, t + 7000, 2001, 1, 7, 99));
  EXPECT_EQ(List({{"uid", "100"}, {"itemId", "2001"}})["rows"][5]["reason"], "");

  // A page of one row is not audited; neither is a list of one player's every item.
  Value one = List({{"uid", "100"}, {"itemId", "2001"}, {"rows", "1"}, {"page", "1"}});
  // One row per page: the newest record, on its own, is not audited, while the total still counts
  // all seven.
  ASSERT_EQ(one["rows"].size(), 1u);
  EXPECT_EQ(one["rows"][0]["state"], 0);
  EXPECT_EQ(one["total"], 7);
  // Without "itemId" the rows mix items, and every state and totalnum stays the number 0.
  for (const auto& r : List({{"uid", "100"}})["rows"]) {
    EXPECT_EQ(r["state"], 0);
    EXPECT_EQ(r["totalnum"], 0);
  }
}

TEST_F(ItemLogs, FiltersAndNames) {
  const int64_t t = kMs;
  Add(Change(1, 0, t + 1000, 2001, 1, 1, 4));
  Add(Change(1, 1, t + 2000, 2002, 1, 0, 7));
  Add(Change(2, 0, t + 3000, 3001, 2, 2, 99));  // neither the item nor the reason is named
  Add(Change(8, 0, t + 4000, 2001, 1, 1, 7));
  // Counts the rows of a filtered list; conditions combine with one another.
  auto count = [&](const Fields& f) { return List(f)["rows"].size(); };
  EXPECT_EQ(count({{"uid", "1"}}), 2u);
  // "010" is read as octal 8, so only player 8's record matches.
  EXPECT_EQ(count({{"uid", "010"}}), 1u);  // octal 8
  EXPECT_EQ(count({{"typenum", "1"}}), 1u);
  EXPECT_EQ(count({{"reasonid", "7"}}), 2u);
  EXPECT_EQ(count({{"itemId", "2001"}}), 2u);
  // All four conditions must hold at once, which leaves the single gain of item 2001 with reason
  // 4.
  EXPECT_EQ(count({{"uid", "1"}, {"typenum", "0"}, {"reasonid", "4"}, {"itemId", "2001"}}), 1u);
  Value named = List({{"uid", "1"}});
  EXPECT_EQ(named["rows"][0]["itemname"], "金币");
  EXPECT_EQ(named["rows"][0]["reason"], "GM修改");
  EXPECT_EQ(named["rows"][1]["itemname"], "宝石");
  EXPECT_EQ(named["rows"][1]["reason"], "商店购买");
  // Item 3001 and reason 99 have no table entry, so both names come out null.
  Value unnamed = List({{"uid", "2"}});
  EXPECT_TRUE(unnamed["rows"][0]["itemname"].is_null());
  EXPECT_TRUE(unnamed["rows"][0]["reason"].is_null());

  // A table that cannot be read names nothing; an edited table is read again.
  std::filesystem::remove(tables_ / "Item.csv");
  // With the file gone, no item is named, and the list still answers code 0.
  EXPECT_TRUE(List({{"uid", "1"}})["rows"][0]["itemname"].is_null());
  WriteTable("Item.csv", "Id,Note\n2001,银币\n");
  // The rewritten table is read again, so the new name shows at once.
  EXPECT_EQ(List({{"uid", "1"}})["rows"][0]["itemname"], "银币");

  // No condition at all: nothing is read, even from a store that would fail.
  ctx_->game.ModelItemlog = Unreachable(ctx_->game.ModelItemlog);
  // Page and rows alone are not conditions: the store is never asked, and "current" echoes the
  // page.
  EXPECT_EQ(Env("/system/game/getitemloglist", {{"page", "2"}, {"rows", "10"}}),
            R"(0 success {"current":2,"rows":[],"total":0})");
  // With a condition given, the unreachable store is queried and the answer is code 1.
  EXPECT_EQ(Env("/system/game/getitemloglist", {{"uid", "1"}}), "1 查询失败 null");
}

TEST_F(ItemLogs, TimeSpansInEveryForm) {
  // Local days at UTC+8: 2021-03-01 00:00:00 is 1614528000, 2021-03-02 00:00:00 is 1614614400.
  const int64_t d1 = 1614528000000, d2 = 1614614400000;
  // Five records: one second before d1, d1 itself, noon of that day, d2, and one second after d2.
  for (int64_t ms : {d1 - 1000, d1, d1 + 43200000, d2, d2 + 1000})
    Add(Change(1, 0, ms, 2001, 1, 1));
  struct Case {
    std::string span;
    size_t rows;
  } cases[] = {
      // An end day without a time bounds the span at that day's start.
      {R"({"0":"2021-03-01","1":"2021-03-02"})", 3},
      {R"({"0":"2021/03/01","1":"2021.03.02"})", 3},
      {R"({"0":"1 Mar 2021","1":"02-March-2021"})", 3},
      {R"({"0":"2021-03-01 00:00:00","1":"2021-03-02 00:00:01"})", 4},
      {R"({"0":"2021-02-28T16:00:00Z","1":"2021-03-02 00:00:00 +08:00"})", 3},
      {R"({"0":"1614528000","1":"1614614400000"})", 3},  // seconds and milliseconds
      {R"({"0":"2021-03-01 12:00:00.001"})", 2},         // no end: open to the newest
      {R"({"1":"2021-03-01"})", 2},
      {R"({"0":"","1":""})", 5},  // no span at all
  };
  // Both bounds are inclusive. Day-only bounds d1..d2 keep d1, noon and d2 (3 rows); ending at one
  // second past d2 adds a fourth. A start of noon + 1 ms with no end keeps d2 and the last record.
  for (const auto& c : cases) {
    EXPECT_EQ(List({{"uid", "1"}, {"searchData", c.span}})["rows"].size(), c.rows) << c.span;
  }
  // The nested form fields of a page become the same object text.
  Value nested =
      List({{"uid", "1"}, {"searchData[0]", "2021-03-01T00:00"}, {"searchData[1]", "2021-03-02"}});
  // The bracketed fields are joined into the same object text as "searchData", and the matches are
  // listed oldest first.
  EXPECT_EQ(Times(nested), (std::vector<std::string>{"2021-03-01 00:00:00", "2021-03-01 12:00:00",
                                                     "2021-03-02 00:00:00"}));
  // Text that is not a JSON object, an unreadable or impossible date (a 30th of February, hour 25)
  // are all refused with code -1.
  for (const char* bad :
       {"not json", "[1,2]", R"({"0":"soon","1":"2021-03-02"})", R"({"0":"2021-02-30"})",
        R"({"0":"2021-03-01","1":"2021-03-02 25:00"})"}) {
    EXPECT_EQ(Env("/system/game/getitemloglist", {{"uid", "1"}, {"searchData", bad}}),
              "-1 时间格式错误 null")
        << bad;
  }
}

TEST_F(ItemLogs, PagesCountFromTheNewestAndListOldestFirst) {
  // Totals 1 to 5, one second apart, from 05:06:07 to 05:06:11.
  for (int i = 0; i < 5; ++i) Add(Change(1, 0, kMs + i * 1000, 2001, 1, i + 1));
  auto page = [&](const Fields& f) { return Times(List(f)); };
  using Times_ = std::vector<std::string>;
  // Page 1 holds the newest two records, listed oldest first.
  EXPECT_EQ(page({{"uid", "1"}, {"rows", "2"}, {"page", "1"}}),
            (Times_{"2021-03-04 05:06:10", "2021-03-04 05:06:11"}));
  // Page 3 of two-row pages holds only the oldest record left.
  EXPECT_EQ(page({{"uid", "1"}, {"rows", "2"}, {"page", "3"}}), (Times_{"2021-03-04 05:06:07"}));
  // Without "rows" there is no limit and no skip, so the page number has no effect.
  EXPECT_EQ(page({{"uid", "1"}, {"page", "3"}}).size(), 5u);  // no rows: no limit, no skip
  Value all = List({{"uid", "1"}});
  EXPECT_EQ(all["rows"].size(), 5u);
  EXPECT_EQ(all["total"], 5);
  EXPECT_EQ(all["current"], 0);
  // "current" echoes the requested page.
  EXPECT_EQ(List({{"uid", "1"}, {"rows", "2"}, {"page", "2"}})["current"], 2);
  // A page below 1 with rows holds no rows; the matches are still counted.
  for (const char* below : {"0", "-1"}) {
    // The matches are still counted (total 5) even though a page below 1 holds no rows.
    EXPECT_EQ(Env("/system/game/getitemloglist", {{"uid", "1"}, {"rows", "2"}, {"page", below}}),
              std::string(R"(0 success {"current":)") + below + R"(,"rows":[],"total":5})");
  }

  // A record that does not decode is left out of its page, reported, and still counted.
  ASSERT_TRUE(
      logs_.InsertOne(Document{{"uid", 1}, {"type", "zero"}, {"time", std::to_string(kMs + 9000)}})
          .ok());
  // Captures the one error line the undecodable record produces.
  platform::log::Capture capture;
  // The bad record (kMs + 9000) is the newest, so page 1 would hold it and 05:06:11; it is
  // dropped, leaving one row, while the total becomes 6.
  Value data = List({{"uid", "1"}, {"rows", "2"}, {"page", "1"}});
  EXPECT_EQ(data["total"], 6);
  EXPECT_EQ(data["rows"].size(), 1u);
  EXPECT_EQ(capture.Lines(platform::log::Stream::Err).size(), 1u);
}

TEST_F(ItemLogs, TheRequestedOrDefaultServer) {
  // One record in the base database and, below, two in server 5's, so the total shows which
  // database answered.
  Add(Change(1, 0, kMs, 2001, 1, 1));
  ASSERT_TRUE(
      ServerDb("5", gameinfo::TableItemlog).InsertRecord(Change(1, 0, kMs, 2001, 1, 1)).ok());
  ASSERT_TRUE(
      ServerDb("5", gameinfo::TableItemlog).InsertRecord(Change(1, 0, kMs, 2001, 1, 1)).ok());
  EXPECT_EQ(List({{"uid", "1"}})["total"], 1);
  EXPECT_EQ(List({{"uid", "1"}, {"serverid", "5"}})["total"], 2);
  // With "mongo-port" set to 5, a request without "serverid" reads server 5.
  Configure("5");
  EXPECT_EQ(List({{"uid", "1"}})["total"], 2);
  // A space in the id is refused like the other characters that could name another database.
  EXPECT_EQ(Env("/system/game/getitemloglist", {{"uid", "1"}, {"serverid", "5 6"}}),
            "-1 区服ID错误 null");
}

// Audits rows directly. The audit changes the rows in place, marks every row but the last as
// audited, and leaves a single row unaudited.
TEST(ItemFlowAudit, EveryRowButTheLast) {
  auto row = [](int32_t type, int32_t num, int32_t total) {
    svc::ItemLogRow r;
    r.typenum = type;
    r.itemnum = num;
    r.itemtotalnum = total;
    return r;
  };
  struct Case {
    std::vector<svc::ItemLogRow> rows;
    int64_t totalnum;
    int state;
  } cases[] = {
      {{row(0, 0, 10), row(0, 5, 15)}, 10, 0},
      {{row(0, 0, 10), row(0, 5, 16)}, 11, 1},
      {{row(0, 0, 10), row(1, 3, 7)}, 10, 0},
      {{row(0, 0, 10), row(2, 3, 7)}, 0, 1},
      {{row(0, 0, 10), row(-1, 3, 13)}, 0, 1},
      // 64-bit arithmetic: no wrap at the 32-bit bounds.
      {{row(0, 0, 2147483647), row(1, 2147483647, 2147483647)}, 4294967294, 1},
  };
  // With (0,5,16) after (0,0,10): 16 - 5 = 11 ≠ 10, so state 1. With the loss (1,3,7): 7 + 3 = 10,
  // so state 0. Types 2 and -1 give 0/1, and 2147483647 + 2147483647 = 4294967294 is computed in
  // 64 bits.
  for (auto& c : cases) {
    svc::ItemFlowAudit(c.rows);
    EXPECT_TRUE(c.rows[0].audited);
    EXPECT_EQ(c.rows[0].totalnum, c.totalnum);
    EXPECT_EQ(c.rows[0].state, c.state);
    EXPECT_FALSE(c.rows[1].audited);
    EXPECT_EQ(c.rows[1].state, 0);
  }
  // One row has no following row to compare with.
  std::vector<svc::ItemLogRow> single{row(0, 1, 1)};
  svc::ItemFlowAudit(single);
  EXPECT_FALSE(single[0].audited);
}

// ---- chat cache and online counts ---------------------------------------------------------------

TEST(ChatDecoding, MembersByNameInAnyCase) {
  // Chat members match by name in any case, and nulls leave the defaults. Texts, fractions (even
  // 1.0), booleans, out-of-range numbers and non-object texts make the whole decode fail.
  struct Case {
    const char* text;
    bool ok;
    int64_t uid = 0;
    const char* name = "";
    int64_t status = 0;
  } cases[] = {
      {R"({"uid":5,"name":"a","type":1,"message":"m","time":1,"status":2})", true, 5, "a", 2},
      {R"({"UID":5,"Name":"a","extra":[1]})", true, 5, "a", 0},
      {R"({"uid":null,"name":null})", true, 0, "", 0},
      {R"({})", true},
      {"null", true},
      {R"({"uid":"5"})", false},
      {R"({"uid":5.5})", false},
      {R"({"uid":1.0})", false},
      {R"({"name":7})", false},
      {R"({"status":true})", false},
      {R"({"time":18446744073709551615})", false},
      {"[1]", false},
      {"not json", false},
      {"", false},
  };
  // A failed decode is an empty optional, and no fields are checked for it.
  for (const auto& c : cases) {
    auto chat = svc::DecodeChatInfo(c.text);
    ASSERT_EQ(chat.has_value(), c.ok) << c.text;
    if (!c.ok) continue;
    EXPECT_EQ(chat->Uid, c.uid) << c.text;
    EXPECT_EQ(chat->Name, c.name) << c.text;
    EXPECT_EQ(chat->Status, c.status) << c.text;
  }
  // The online count is an integer text, with surrounding spaces allowed; null reads as 0, and
  // fractions, quoted text, empty text and objects are refused.
  EXPECT_EQ(svc::DecodeOnlineCount("12"), 12);
  EXPECT_EQ(svc::DecodeOnlineCount(" 12 "), 12);
  EXPECT_EQ(svc::DecodeOnlineCount("null"), 0);
  for (const char* bad : {"12.5", "\"12\"", "", "x", "{}"}) {
    EXPECT_FALSE(svc::DecodeOnlineCount(bad).has_value()) << bad;
  }
}

std::string Chat(int uid, const std::string& name, int64_t ms) {
  return R"({"uid":)" + std::to_string(uid) + R"(,"name":")" + name +
         R"(","type":1,"message":"hi <b>","time":)" + std::to_string(ms) + "}";
}

TEST_F(PlayerViews, ChatListNewestFirst) {
  // Chat lists sit under "<server id>:CHAT_INFO_CACHE:<chat type>", with type 1 by default.
  std::vector<std::string> push{"RPUSH", "1001:CHAT_INFO_CACHE:1"};
  // kMs falls at 05:06:07.123, and the list shows whole seconds only.
  push.push_back(Chat(1, "a", kMs));  // 05:06:07.123: the second it lies in
  push.push_back(Chat(2, "b", kMs + 1000));
  push.push_back(Chat(3, "c", kMs + 2000));
  ASSERT_TRUE(redis_->Command(push).ok());
  ASSERT_TRUE(redis_->Command({"RPUSH", "1001:CHAT_INFO_CACHE:2", Chat(9, "z", kMs)}).ok());
  // The key of an empty server id starts with ':'; a request with no server and no default reads
  // it.
  ASSERT_TRUE(redis_->Command({"RPUSH", ":CHAT_INFO_CACHE:1", Chat(7, "d", kMs)}).ok());

  // Pushed oldest first and answered newest first. "serverId" comes from the request and "status"
  // defaults to 0, while page is echoed and records and total stay 0.
  EXPECT_EQ(
      Env("/system/game/getchatinfolist", {{"serverid", "1001"}, {"page", "2"}}),
      R"(0 success {"page":2,"records":0,"rows":[)"
      R"({"message":"hi \u003cb\u003e","name":"c","serverId":"1001","status":0,"time":"2021-03-04 05:06:09","type":1,"uid":3},)"
      R"({"message":"hi \u003cb\u003e","name":"b","serverId":"1001","status":0,"time":"2021-03-04 05:06:08","type":1,"uid":2},)"
      R"({"message":"hi \u003cb\u003e","name":"a","serverId":"1001","status":0,"time":"2021-03-04 05:06:07","type":1,"uid":1}],"total":0})");
  // Joins each row's name and server id, so one string shows both order and origin.
  auto names = [&](const Fields& f) {
    Value v = Call("/system/game/getchatinfolist", f);
    EXPECT_EQ(v["code"], 0) << platform::json::Write(v);
    std::string out;
    for (const auto& r : v["data"]["rows"])
      out += r["name"].get<std::string>() + r["serverId"].get<std::string>();
    return out;
  };
  // "ctype" picks the key's last part.
  EXPECT_EQ(names({{"serverid", "1001"}, {"ctype", "2"}}), "z1001");
  EXPECT_EQ(names({{"serverid", "1002"}}), "");  // no such key
  EXPECT_EQ(names({}), "d");                     // no server id at all: the key begins with ":"
  // With 1001 as the default server, a request without "serverid" reads that server's list.
  Configure("1001");
  EXPECT_EQ(names({}), "c1001b1001a1001");
  // A chat type with a space is refused before any key is built.
  EXPECT_EQ(Env("/system/game/getchatinfolist", {{"ctype", "1 2"}}), "-1 聊天类型错误 null");
  EXPECT_EQ(Env("/system/game/getchatinfolist", {{"serverid", "a/b"}}), "-1 区服ID错误 null");
}

// Decoding stops at the first bad element: the whole list becomes empty with code 0, and exactly
// one line is logged.
TEST_F(PlayerViews, OneUndecodableChatElementEmptiesTheList) {
  std::vector<std::string> push{"RPUSH", "1:CHAT_INFO_CACHE:1"};
  for (int i = 0; i < 9; ++i) push.push_back(Chat(i, "n", kMs));
  push.push_back("not json");
  ASSERT_TRUE(redis_->Command(push).ok());
  platform::log::Capture capture;
  EXPECT_EQ(Env("/system/game/getchatinfolist", {{"serverid", "1"}}),
            R"(0 success {"page":0,"records":0,"rows":[],"total":0})");
  EXPECT_EQ(capture.Lines(), (std::vector<std::string>{"转换json出现错误"}));
}

// For each registered server, the online count is read from "ONLINE_NUM:<server id>" and shown as
// text, with "0" when the key is missing. A bad count empties the whole list.
TEST_F(PlayerViews, OnlineCountsOfEveryServer) {
  // With no servers registered, the answer is an empty list, not a failure.
  EXPECT_EQ(Env("/system/game/getonlinenumlist"), R"(0 success {"rows":[]})");
  int32_t id = 0;
  for (const char* server : {"1001", "1002", "1003"}) {
    gameinfo::ServerInfo s;
    s.Id = ++id;
    s.Name = std::string("区") + server;
    s.ServerId = server;
    ASSERT_TRUE(ctx_->game.ModelServer.InsertRecord(s).ok());
  }
  // No key is set for 1002, so its count shows "0".
  ASSERT_TRUE(redis_->Command({"SET", "ONLINE_NUM:1001", "120"}).ok());
  ASSERT_TRUE(redis_->Command({"SET", "ONLINE_NUM:1003", "7"}).ok());
  // A record that does not decode is reported and left out.
  ASSERT_TRUE(ctx_->game.ModelServer.InsertOne(Document{{"_id", 9}, {"name", 5}}).ok());
  // The undecodable server record is logged on the error stream and left out of the rows.
  platform::log::Capture capture;
  // The rows come back in the reverse of the order the servers were registered.
  EXPECT_EQ(
      Env("/system/game/getonlinenumlist"),
      R"(0 success {"rows":[{"onlineNum":"7","serverName":"区1003"},)"
      R"({"onlineNum":"0","serverName":"区1002"},{"onlineNum":"120","serverName":"区1001"}]})");
  EXPECT_EQ(capture.Lines(platform::log::Stream::Err).size(), 1u);

  // "12.5" is not an integer count: the list empties and the decode message is logged.
  ASSERT_TRUE(redis_->Command({"SET", "ONLINE_NUM:1002", "12.5"}).ok());
  // Clears what was captured, so only this request's lines are compared.
  capture.Clear();
  EXPECT_EQ(Env("/system/game/getonlinenumlist"), R"(0 success {"rows":[]})");
  EXPECT_EQ(capture.Lines(), (std::vector<std::string>{"转换json出现错误"}));
}

// Each store failure, whether a wrong Redis type, Redis out of reach, no Redis client, an
// unreachable server register or an unreachable player store, answers code 1 rather than an empty
// result.
TEST_F(PlayerViews, OutagesAnswerAFailure) {
  gameinfo::ServerInfo s;
  s.Id = 1;
  s.Name = "s";
  s.ServerId = "1001";
  ASSERT_TRUE(ctx_->game.ModelServer.InsertRecord(s).ok());
  // A string at a list key makes the list read fail, which is answered with code 1.
  ASSERT_TRUE(redis_->Command({"SET", "1001:CHAT_INFO_CACHE:1", "a string, not a list"}).ok());
  platform::log::Capture capture;
  EXPECT_EQ(Env("/system/game/getchatinfolist", {{"serverid", "1001"}}), "1 查询失败 null");

  // A client for a closed port with a 300 ms connect timeout stands for Redis being out of reach.
  platform::redis::Options down;
  down.host = "127.0.0.1";
  down.port = std::stoi(testing::ClosedPort());
  down.connect_timeout = std::chrono::milliseconds(300);
  ctx_->redis = std::make_shared<platform::redis::Client>(down);
  EXPECT_EQ(Env("/system/game/getchatinfolist", {{"serverid", "1001"}}), "1 查询失败 null");
  EXPECT_EQ(Env("/system/game/getonlinenumlist"), "1 查询失败 null");
  // With no Redis client at all, the online list still answers code 1.
  ctx_->redis = nullptr;  // no [redis] section
  EXPECT_EQ(Env("/system/game/getonlinenumlist"), "1 查询失败 null");
  // Four redis error lines: the wrong-type key, then the unreachable client for chat and for
  // online counts, then the missing client.
  size_t errors = 0;
  for (const auto& line : capture.Lines())
    errors += line.find("[ERROR] redis ") != std::string::npos;
  EXPECT_EQ(errors, 4u);

  // The server register out of reach.
  ctx_->redis = redis_;
  // The real Redis client is back, so this failure comes from the server register alone.
  ctx_->game.ModelServer = Unreachable(ctx_->game.ModelServer);
  EXPECT_EQ(Env("/system/game/getonlinenumlist"), "1 查询失败 null");
  // The player store out of reach: a failure, not "no such player" or an empty list.
  ctx_->game.ModelZelkUser = Unreachable(ctx_->game.ModelZelkUser);
  // Lookups and holdings both reach the unreachable player store and answer code 1.
  EXPECT_EQ(Env("/system/game/playerinfo", {{"uid", "x"}}), "1 查询失败 null");
  EXPECT_EQ(Env("/system/game/getuseritemlist", {{"uid", "1"}, {"itemId", "1"}}),
            "1 查询失败 null");
}

}  // namespace
}  // namespace opsdesk
