// Item modification and mail to all players in Chromium (tests/e2e/browser/items_road.js) against
// the binary, with a private MongoDB database and the GM test server; afterwards the command lines
// the game server received and the stored logs are checked here.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "e2e/console/browser_road.h"
#include "library/mongo/mgo.h"

namespace opsdesk::e2e {
namespace {

TEST(ItemsBrowser, ItemModificationAndMailToAllThroughThePages) {
  BrowserRoad road("e2ei");
  ASSERT_TRUE(road.Ready()) << road.LogTail();
  ASSERT_EQ(road.Run("items_road.js"), 0) << road.LogTail();

  // The configuration names no "userId": mail to all carries the empty text in its place.
  std::vector<std::string> lines = road.gm.Lines();
  std::sort(lines.begin(), lines.end());
  EXPECT_EQ(lines, (std::vector<std::string>{"modifyitem 60001 60001 2 16#5000",
                                             "modifyitem 60002 60002 8 16#5000",
                                             "sendmailall  1001,10@#全服补偿@#感谢 耐心等待"}));

  library::mongo::Mgo logs(road.mongo.name(), "send_mail_log", road.mongo.pool());
  auto docs = logs.FindAllDocs(platform::mongo::Document{});
  ASSERT_TRUE(docs.ok());
  std::vector<std::string> states;
  for (const auto& d : *docs) {
    states.push_back(*d.Find("cmd")->GetString() + ":" + *d.Find("user_id")->GetString() + "=" +
                     std::to_string(*d.Find("state")->ToInt64()));
  }
  std::sort(states.begin(), states.end());
  EXPECT_EQ(states, (std::vector<std::string>{"modifyitem:60001=1", "modifyitem:60002=1",
                                              "modifyitem:60003=2", "sendmailall:=0"}));
}

}  // namespace
}  // namespace opsdesk::e2e
