// What every page does whatever its figures, in Chromium (tests/e2e/browser/pages_road.js), against
// the binary on a private MongoDB database: game server 1 (game server id 1001) registered under a
// name of 10,000 characters and server 2 ("二区", 1002) beside it; the operator "ad_min" of the
// e2e schema, no administrator, for the page it was not granted.
#include <gtest/gtest.h>

#include <string>
#include <tuple>

#include "e2e/console/browser_road.h"

namespace opsdesk::e2e {
namespace {

TEST(PagesBrowser, RefusedPagesLongNamesQueriedDaysAndColumnLengths) {
  BrowserRoad road("e2epage", "startday = \"2024-01-01\"");
  ASSERT_TRUE(road.Ready()) << road.LogTail();
  std::string long_name;
  for (int i = 0; i < 2000; ++i) long_name += "超长区服名";
  for (const auto& [id, name, server_id] :
       {std::tuple{"1", long_name, "1001"}, std::tuple{"2", std::string("二区"), "1002"}}) {
    HttpAnswer saved =
        road.SaveServer({{"id", id}, {"name", name}, {"serverId", server_id}, {"state", "1"}});
    ASSERT_NE(saved.body.find("添加成功"), std::string::npos) << saved.body;
  }
  ASSERT_EQ(road.Run("pages_road.js"), 0) << road.LogTail();
}

}  // namespace
}  // namespace opsdesk::e2e
