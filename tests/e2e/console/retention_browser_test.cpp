// The retention page in Chromium (tests/e2e/browser/retention_page.js) against the binary, with a
// private MongoDB database holding the statistics records the nightly jobs write: two
// registration days over all servers, and game server "7" (registered as 一区) by itself.
#include <gtest/gtest.h>

#include <string>

#include "e2e/console/browser_road.h"
#include "platform/mongo/document.h"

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
  BrowserRoad road("e2eret", "startday = \"2024-01-01\"");
  ASSERT_TRUE(road.Ready()) << road.LogTail();
  HttpAnswer saved =
      road.SaveServer({{"id", "1"}, {"name", "一区"}, {"serverId", "7"}, {"state", "1"}});
  ASSERT_NE(saved.body.find("添加成功"), std::string::npos) << saved.body;
  auto pool = road.mongo.pool();
  const std::string db = road.mongo.name();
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

  ASSERT_EQ(road.Run("retention_page.js"), 0) << road.LogTail();
}

}  // namespace
}  // namespace opsdesk::e2e
