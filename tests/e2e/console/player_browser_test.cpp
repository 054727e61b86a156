// The console's player views in Chromium (tests/e2e/browser/player_views.js) against the binary:
// players, item log, chat cache and online counts of server 1001 seeded in a private MongoDB
// database and the server's Redis database; the game tables are the shipped samples.
#include <gtest/gtest.h>

#include <cstdlib>
#include <ctime>
#include <string>
#include <vector>

#include "e2e/web_core/server_process.h"
#include "library/mongo/gameinfo/records.h"
#include "library/mongo/mgo.h"
#include "platform/redis/redis.h"
#include "support/mongo_fixture.h"
#include "support/pinned_zone.h"
#include "support/services.h"

namespace opsdesk::e2e {
namespace {

using library::mongo::Mgo;
using platform::mongo::DateTime;
using platform::mongo::Document;
namespace gameinfo = library::mongo::gameinfo;

constexpr int64_t kMs = 1614805567123;  // 2021-03-04 05:06:07.123 at UTC+8

// Each change gets a fresh ObjectId, a fixed level 30 and reason 4, and its time stored as the
// decimal text of the milliseconds rather than as a number.
gameinfo::ItemLog Change(int32_t uid, int32_t type, int64_t ms, int32_t item, int32_t num,
                         int32_t total) {
  gameinfo::ItemLog l;
  l.Id = platform::mongo::ObjectId::Generate();
  l.Uid = uid;
  l.Type = type;
  l.Level = 30;
  l.Time = std::to_string(ms);
  l.Reason = 4;
  l.ItemId = item;
  l.ItemNum = num;
  l.ItemTotalNum = total;
  return l;
}

TEST(PlayerBrowser, PlayerViewsThroughThePages) {
  testing::MongoDatabase mongo("e2ep");
  // The name is the private database plus "_1001", which is where the prefix setting below places
  // game server 1001's data.
  const std::string game_db = mongo.name() + "_1001";
  // The game database is separate from the fixture's own database; this guard drops it on every
  // exit, including the early returns of a failed ASSERT.
  struct DropGameDb {
    testing::MongoDatabase& m;
    std::string name;
    ~DropGameDb() { (void)m.pool()->DropDatabase(name); }
  } drop{mongo, game_db};

  Mgo servers(mongo.name(), "server_info", mongo.pool());
  int32_t id = 0;
  for (const auto& [name, server_id] : {std::pair{"一区", "1001"}, std::pair{"二区", "1002"}}) {
    gameinfo::ServerInfo s;
    s.Id = ++id;
    s.Name = name;
    s.ServerId = server_id;
    ASSERT_TRUE(servers.InsertRecord(s).ok());
  }
  Mgo users(game_db, "user", mongo.pool());
  // createTime is stored as a plain integer and loginTime as a BSON DateTime one hour later; the
  // item map is keyed by the item id as text and holds the held count.
  auto player = [&](int32_t uid, const char* nick, int vip, int32_t held) {
    Document items{{"1001", Document{{"itemId", 1001}, {"itemNum", held}}}};
    return Document{{"_id", uid},
                    {"playerManager", Document{{"nickName", nick},
                                               {"openId", "acc-" + std::to_string(uid)},
                                               {"level", 30},
                                               {"vipLevel", vip},
                                               {"createTime", int64_t{kMs}},
                                               {"loginTime", DateTime{kMs + 3600000}}}},
                    {"itemManager", Document{{"itemMap", std::move(items)}}}};
  };
  ASSERT_TRUE(users.InsertOne(player(10001, "阿狸", 5, 5)).ok());
  ASSERT_TRUE(users.InsertOne(player(10002, "小明", 2, 7)).ok());
  Mgo logs(game_db, "itemLog", mongo.pool());
  // The totals treat type 0 as a gain and type 1 as a loss: 5, then 5+3=8, then 8-2=6.
  for (const auto& l : {Change(10001, 0, kMs, 1001, 5, 5), Change(10001, 0, kMs + 1000, 1001, 3, 8),
                        Change(10001, 1, kMs + 2000, 1001, 2, 6),
                        Change(10001, 0, kMs + 3000, 1001, 1, 9),  // 9 - 1 is not 6
                        Change(10002, 0, kMs + 13000, 1002, 1, 1)}) {
    ASSERT_TRUE(logs.InsertRecord(l).ok());
  }

  testing::ScopedZone zone("Asia/Shanghai");  // the server's local zone, which it inherits
  Settings settings;
  settings.top = "mongo-port = \"1001\"";  // the views' default game server
  settings.extra = "[db]\ncore = \"" + mongo.name() + "\"\nlogin = \"" + mongo.name() +
                   "\"\nprefix = \"" + mongo.name() + "_\"\n";
  ServerProcess server(settings);
  // The zone is restored only after the process has started, so the child keeps Shanghai while
  // this test process returns to its own zone.
  zone.Restore();
  ASSERT_TRUE(server.Running()) << server.Log();

  platform::redis::Options o;
  o.host = testing::services().redis_host;
  o.port = testing::services().redis_port;
  // Using the server's own Redis database number puts the keys where the server reads them and
  // limits the FLUSHDB below to that database.
  o.db = server.RedisDb();
  platform::redis::Client redis(o);
  // The JSON is built by concatenation with no escaping, which holds only because none of the
  // names or messages used here contain quotes or backslashes.
  auto chat = [](int uid, const char* name, const char* message, int64_t ms) {
    return std::string(R"({"uid":)") + std::to_string(uid) + R"(,"name":")" + name +
           R"(","type":1,"message":")" + message + R"(","time":)" + std::to_string(ms) +
           R"(,"status":0})";
  };
  // RPUSH appends, so channel 1 of server 1001 holds the three messages oldest first.
  ASSERT_TRUE(redis
                  .Command({"RPUSH", "1001:CHAT_INFO_CACHE:1", chat(10001, "阿狸", "第一句", kMs),
                            chat(10002, "小明", "第二句 <b>", kMs + 1000),
                            chat(10001, "阿狸", "第三句", kMs + 2000)})
                  .ok());
  ASSERT_TRUE(
      redis.Command({"RPUSH", "1001:CHAT_INFO_CACHE:2", chat(10002, "小明", "公会频道", kMs)})
          .ok());
  ASSERT_TRUE(redis.Command({"SET", "ONLINE_NUM:1001", "120"}).ok());
  ASSERT_TRUE(redis.Command({"SET", "ONLINE_NUM:1002", "45"}).ok());

  ::setenv("OPSDESK_CONSOLE_BASE", ("http://127.0.0.1:" + std::to_string(server.Port())).c_str(),
           1);
  ::setenv("OPSDESK_CONSOLE_PASSWORD", "pw", 1);
  const std::string command =
      "node --test '" + testing::RepoRoot() + "/tests/e2e/browser/player_views.js'";
  // The exit code is kept so that Redis is flushed before the assertion, even when the browser run
  // fails.
  const int rc = std::system(command.c_str());
  (void)redis.Command({"FLUSHDB"});
  // Only the last 6000 characters of the server log are shown; a shorter log is printed whole.
  ASSERT_EQ(rc, 0) << server.Log().substr(server.Log().size() > 6000 ? server.Log().size() - 6000
                                                                     : 0);
}

}  // namespace
}  // namespace opsdesk::e2e
