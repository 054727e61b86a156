// The console's road in Chromium (tests/e2e/browser/console_road.js) against the binary, with a
// private MongoDB database and the GM test server; afterwards the command lines the game server
// received and the stored logs are checked here.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "e2e/console/browser_road.h"
#include "library/mongo/mgo.h"

namespace opsdesk::e2e {
namespace {

TEST(ConsoleBrowser, ServersAndMailThroughThePages) {
  BrowserRoad road("e2eb");
  ASSERT_TRUE(road.Ready()) << road.LogTail();
  ASSERT_EQ(road.Run("console_road.js"), 0) << road.LogTail();

  std::vector<std::string> lines = road.gm.Lines();
  std::sort(lines.begin(), lines.end());
  EXPECT_EQ(lines,
            (std::vector<std::string>{"sendmail 50001 50001 1001,10@#维护补偿@#感谢 耐心等待",
                                      "sendmail 50002 50002 1001,10@#维护补偿@#感谢 耐心等待"}));

  library::mongo::Mgo logs(road.mongo.name(), "send_mail_log", road.mongo.pool());
  auto docs = logs.FindAllDocs(platform::mongo::Document{});
  ASSERT_TRUE(docs.ok());
  std::vector<std::string> states;
  for (const auto& d : *docs) {
    states.push_back(platform::json::Write(d.Find("user_id")->ToJson()) + "=" +
                     std::to_string(*d.Find("state")->ToInt64()));
  }
  std::sort(states.begin(), states.end());
  EXPECT_EQ(states, (std::vector<std::string>{R"("50001"=1)", R"("50002"=1)", R"("50003"=2)"}));

  library::mongo::Mgo servers(road.mongo.name(), "server_info", road.mongo.pool());
  EXPECT_EQ(servers.GetListCount(platform::mongo::Document{}).value_or(0), 2);
}

}  // namespace
}  // namespace opsdesk::e2e
