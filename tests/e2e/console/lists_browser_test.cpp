// The white-list, black-list and notice pages in Chromium (tests/e2e/browser/lists_road.js)
// against the binary, with a private MongoDB database (BrowserRoad); afterwards the stored
// documents are checked here.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "e2e/console/browser_road.h"
#include "library/mongo/mgo.h"
#include "platform/time/time.h"
#include "support/mongo_fixture.h"

namespace opsdesk::e2e {
namespace {

using platform::mongo::Document;

// "key=value" of every stored document of a collection, in store order.
std::vector<std::string> Stored(const testing::MongoDatabase& mongo, const char* collection) {
  library::mongo::Mgo m(mongo.name(), collection, mongo.pool());
  auto docs = m.FindAllDocs(Document{});
  EXPECT_TRUE(docs.ok()) << docs.error();
  std::vector<std::string> out;
  if (!docs.ok()) return out;
  for (const auto& d : *docs) {
    std::string line;
    for (const auto& [key, v] : d) {
      if (key == "_id" && v.GetObjectId()) continue;  // made by the server
      line += (line.empty() ? "" : " ") + key + "=" + platform::json::Write(v.ToJson());
    }
    out.push_back(line);
  }
  return out;
}

TEST(ListsBrowser, ListsAndNoticesThroughThePages) {
  BrowserRoad road("e2elsb");
  ASSERT_TRUE(road.Ready()) << road.LogTail();
  ASSERT_EQ(road.Run("lists_road.js"), 0) << road.LogTail();
  const testing::MongoDatabase& mongo = road.mongo;

  EXPECT_EQ(Stored(mongo, "white_user_list"), std::vector<std::string>{R"(openId="acc.2")"});
  EXPECT_EQ(Stored(mongo, "black_user_list"), std::vector<std::string>{R"(openId="cheater")"});
  // The server runs in this process's zone, so local midnight is the same here.
  const int64_t midnight = *platform::time::ParseDateTime("2020-05-02") * 1000;
  auto notices = Stored(mongo, "notice_info");
  ASSERT_EQ(notices.size(), 1u);
  EXPECT_NE(notices[0].find(R"(_id="2")"), std::string::npos) << notices[0];
  EXPECT_NE(notices[0].find(R"(title="周末活动")"), std::string::npos) << notices[0];
  EXPECT_NE(notices[0].find("publish_time=" + std::to_string(midnight)), std::string::npos)
      << notices[0];
}

}  // namespace
}  // namespace opsdesk::e2e
