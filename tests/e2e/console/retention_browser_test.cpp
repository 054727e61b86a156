// The retention page in Chromium (tests/e2e/browser/retention_page.js) against the binary, with a
// private MongoDB database holding the statistics records the nightly jobs write: two
// registration days over all servers, and game server "7" (registered as 一区) by itself.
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

Document Figure(const char* creatday, int newuser, int day, int daycount) {
  return Document{{"creatday", creatday},
                  {"newuser", newuser},
                  {"day", day},
                  {"daycount", daycount},
                  {"logTime", ""}};
}

TEST(RetentionBrowser, TheTableShowsTheStoredFigures) {
  testing::MongoDatabase mongo("e2eret");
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
    const char* collection;
    Document doc;
  } seeds[] = {
      {"luncun", Figure("2024-03-01", 10, 0, 6)},    {"luncun", Figure("2024-03-01", 10, 1, 3)},
      {"luncun", Figure("2024-03-02", 8, 0, 4)},     {"payluncun", Figure("2024-03-01", 10, 0, 2)},
      {"payluncun", Figure("2024-03-01", 10, 1, 1)}, {"payluncun", Figure("2024-03-02", 8, 0, 0)},
      {"luncun_7", Figure("2024-03-01", 3, 0, 2)},
  };
  for (const auto& s : seeds) ASSERT_TRUE(pool->InsertOne(db, s.collection, s.doc).ok());

  const std::string root = testing::RepoRoot();
  ::setenv("OPSDESK_RETENTION_BASE", ("http://127.0.0.1:" + std::to_string(server.Port())).c_str(),
           1);
  ::setenv("OPSDESK_RETENTION_PASSWORD", "pw", 1);
  const std::string command = "node --test '" + root + "/tests/e2e/browser/retention_page.js'";
  const int rc = std::system(command.c_str());
  ASSERT_EQ(rc, 0) << server.Log().substr(server.Log().size() > 6000 ? server.Log().size() - 6000
                                                                     : 0);
}

}  // namespace
}  // namespace opsdesk::e2e
