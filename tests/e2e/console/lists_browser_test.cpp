// The white-list, black-list and notice pages in Chromium (tests/e2e/browser/lists_road.js)
// against the binary, with a private MongoDB database; afterwards the stored documents are checked
// here.
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "e2e/web_core/server_process.h"
#include "library/mongo/mgo.h"
#include "platform/time/time.h"
#include "support/mongo_fixture.h"
#include "support/services.h"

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
  testing::MongoDatabase mongo("e2elsb");
  Settings settings;
  settings.extra = "[db]\ncore = \"" + mongo.name() + "\"\nlogin = \"" + mongo.name() +
                   "\"\nprefix = \"" + mongo.name() + "_\"\n";
  ServerProcess server(settings);
  ASSERT_TRUE(server.Running()) << server.Log();

  const std::string root = testing::RepoRoot();
  ::setenv("OPSDESK_CONSOLE_BASE", ("http://127.0.0.1:" + std::to_string(server.Port())).c_str(),
           1);
  ::setenv("OPSDESK_CONSOLE_PASSWORD", "pw", 1);
  const std::string command = "node --test '" + root + "/tests/e2e/browser/lists_road.js'";
  const int rc = std::system(command.c_str());
  ASSERT_EQ(rc, 0) << server.Log().substr(server.Log().size() > 6000 ? server.Log().size() - 6000
                                                                     : 0);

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
