// The lifetime-value and player-spread pages in Chromium (tests/e2e/browser/ltv_spread_pages.js)
// against the binary, with a private MongoDB database holding the lifetime-value records the
// nightly jobs write (two registration days over all servers, and game server "7", registered as
// 一区, by itself) and the player documents of server 7 in its own database.
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>

#include "e2e/web_core/server_process.h"
#include "platform/mongo/document.h"
#include "support/http_text.h"
#include "support/mongo_fixture.h"
#include "support/services.h"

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
  testing::MongoDatabase mongo("e2eltv");
  const std::string players_db = mongo.name() + "_7";
  struct DropPlayers {
    std::shared_ptr<platform::mongo::Pool> pool;
    std::string name;
    ~DropPlayers() { (void)pool->DropDatabase(name); }
  } drop{mongo.pool(), players_db};
  Settings settings;
  settings.top = "startday = \"2024-01-01\"";
  settings.extra = "[db]\ncore = \"" + mongo.name() + "\"\nlogin = \"" + mongo.name() +
                   "\"\nprefix = \"" + mongo.name() + "_\"\n";
  ServerProcess server(settings);
  ASSERT_TRUE(server.Running()) << server.Log();

  const std::string token = server.SignIn();
  HttpAnswer saved = server.PostForm(
      "/system/game/saveserver",
      testing::FormBody({{"id", "1"}, {"name", "一区"}, {"serverId", "7"}, {"state", "1"}}), token);
  ASSERT_NE(saved.body.find("添加成功"), std::string::npos) << saved.body;
  auto pool = mongo.pool();
  const std::string db = mongo.name();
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

  const std::string root = testing::RepoRoot();
  ::setenv("OPSDESK_LTV_BASE", ("http://127.0.0.1:" + std::to_string(server.Port())).c_str(), 1);
  ::setenv("OPSDESK_LTV_PASSWORD", "pw", 1);
  const std::string command = "node --test '" + root + "/tests/e2e/browser/ltv_spread_pages.js'";
  const int rc = std::system(command.c_str());
  ASSERT_EQ(rc, 0) << server.Log().substr(server.Log().size() > 6000 ? server.Log().size() - 6000
                                                                     : 0);
}

}  // namespace
}  // namespace opsdesk::e2e
