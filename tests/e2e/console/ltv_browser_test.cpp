// The lifetime-value and player-spread pages in Chromium (tests/e2e/browser/ltv_spread_pages.js)
// against the binary, with a private MongoDB database holding the lifetime-value records the
// nightly jobs write (two registration days over all servers, and game server "7", registered as
// 一区, by itself) and the player documents of server 7 in its own database.
#include <gtest/gtest.h>

#include <string>

#include "e2e/console/browser_road.h"
#include "platform/mongo/document.h"

namespace opsdesk::e2e {
namespace {

using platform::mongo::Document;

Document Value(const char* creatday, int newuser, int day, int64_t cents) {
  return Document{{"creatday", creatday},
                  {"newuser", newuser},
                  {"day", day},
                  {"dayamount", cents},
                  {"logTime", int64_t{1709251200000}}};
}

Document Player(int id, Document manager) {
  return Document{{"_id", id}, {"playerManager", std::move(manager)}};
}

TEST(LtvBrowser, TheValueTableAndTheSpreadsShowTheStoredFigures) {
  BrowserRoad road("e2eltv", "startday = \"2024-01-01\"");
  ASSERT_TRUE(road.Ready()) << road.LogTail();
  const std::string players_db = road.mongo.name() + "_7";
  struct DropPlayers {
    std::shared_ptr<platform::mongo::Pool> pool;
    std::string name;
    ~DropPlayers() { (void)pool->DropDatabase(name); }
  } drop{road.mongo.pool(), players_db};
  HttpAnswer saved =
      road.SaveServer({{"id", "1"}, {"name", "一区"}, {"serverId", "7"}, {"state", "1"}});
  ASSERT_NE(saved.body.find("添加成功"), std::string::npos) << saved.body;
  auto pool = road.mongo.pool();
  const std::string db = road.mongo.name();
  struct Seed {
    std::string database;
    const char* collection;
    Document doc;
  } seeds[] = {
      {db, "ltv", Value("2024-03-01", 10, 0, 100)},
      {db, "ltv", Value("2024-03-01", 10, 1, 250)},
      {db, "ltv", Value("2024-03-01", 10, 2, 0)},
      {db, "ltv", Value("2024-03-02", 8, 0, 50)},
      {db, "ltv_7", Value("2024-03-01", 3, 0, 1200)},
      {players_db, "user", Player(1, Document{{"level", 1}, {"vipLevel", 0}})},
      {players_db, "user", Player(2, Document{{"level", 1}, {"vipLevel", 0}})},
      {players_db, "user", Player(3, Document{{"level", 3}, {"vipLevel", 4}})},
      {players_db, "user", Player(4, Document{{"vipLevel", 0}})},
  };
  for (const auto& s : seeds) ASSERT_TRUE(pool->InsertOne(s.database, s.collection, s.doc).ok());

  ASSERT_EQ(road.Run("ltv_spread_pages.js"), 0) << road.LogTail();
}

}  // namespace
}  // namespace opsdesk::e2e
