// The lifetime-value view and the level and VIP spreads through the router, on seeded records of
// a private database and a pinned clock. What the lifetime-value view answers alike with the other
// statistics views is in stats_views_test.cpp.
#include <gtest/gtest.h>

#include <string>
#include <utility>

#include "integration/console/stats_view_fixture.h"

namespace opsdesk {
namespace {

using platform::mongo::Document;
using testing::LtvRecord;

class LtvSpreadViews : public testing::StatsView {};

// ---- lifetime value -----------------------------------------------------------------------------

TEST_F(LtvSpreadViews, LtvAmountsInUnitsWithRunningSumsNewestFirst) {
  Seed(Stats("ltv"), {LtvRecord("2020-03-01", 10, 1, 100), LtvRecord("2020-03-01", 10, 2, 250),
                      LtvRecord("2020-03-01", 10, 3, 0),
                      // two decimals; a sum of rounded amounts keeps its floating-point tail
                      LtvRecord("2020-03-03", 4, 0, 150), LtvRecord("2020-03-03", 4, 1, 5),
                      LtvRecord("2020-03-03", 4, 2, 25), LtvRecord("2020-03-04", 1, 0, 10),
                      LtvRecord("2020-03-04", 2, 1, 20)});
  EXPECT_EQ(
      GetText("/system/game/getltvlist", Range("2020-03-01", "2020-03-04") + "&page=2&rows=5"),
      "{\"code\":0,\"msg\":\"success\",\"data\":{\"page\":2,\"records\":0,\"rows\":["
      "{\"creatday\":\"2020-03-04\",\"day0\":0.1,\"day1\":0.2,\"daysum0\":0.1,"
      "\"daysum1\":0.30000000000000004,\"new\":2},"
      "{\"creatday\":\"2020-03-03\",\"day0\":1.5,\"day1\":0.05,\"day2\":0.25,"
      "\"daysum0\":1.5,\"daysum1\":1.55,\"daysum2\":1.8,\"new\":4},"
      "{\"creatday\":\"2020-03-02\"},"
      "{\"creatday\":\"2020-03-01\",\"day1\":1,\"day2\":2.5,\"day3\":0,\"daysum1\":1,"
      "\"daysum2\":3.5,\"daysum3\":3.5,\"new\":10}],"
      "\"total\":0}}");
  EXPECT_NE(out_.find("\"creatday\":\"2020-03-02\""), std::string::npos) << out_;  // the rows line
}

TEST_F(LtvSpreadViews, LtvDefaultThirtyDays) {
  Value r = Get("/system/game/getltvlist");
  ASSERT_EQ(r["code"], 0);
  ASSERT_EQ(r["data"]["rows"].size(), 30u);
  EXPECT_EQ(r["data"]["rows"][0]["creatday"], "2021-01-02");
  EXPECT_EQ(r["data"]["rows"][29]["creatday"], "2020-12-04");
  EXPECT_EQ(r["data"]["page"], 0);
}

// ---- level and VIP spreads ----------------------------------------------------------------------

Document Player(int32_t id, Document manager) {
  return Document{{"_id", id}, {"playerManager", std::move(manager)}};
}

TEST_F(LtvSpreadViews, SpreadsOverLevelsAndVipLevelsAscendingNullFirst) {
  Seed(Users("7"), {Player(1, Document{{"level", 1}, {"vipLevel", 0}}),
                    Player(2, Document{{"level", 1}, {"vipLevel", 2}}),
                    Player(3, Document{{"level", 5}, {"vipLevel", 2}}),
                    Player(4, Document{{"level", 3}}), Player(5, Document{{"nickName", "new"}})});
  EXPECT_EQ(GetText("/system/game/lv", "serverid=7&page=3"),
            "{\"code\":0,\"msg\":\"success\",\"data\":{\"page\":3,\"records\":0,\"rows\":["
            "{\"count\":1,\"level\":null},{\"count\":2,\"level\":1},{\"count\":1,\"level\":3},"
            "{\"count\":1,\"level\":5}],\"total\":0}}");
  EXPECT_EQ(out_, "4\n");  // the number of rows
  EXPECT_EQ(GetText("/system/game/vip", "serverid=7"),
            "{\"code\":0,\"msg\":\"success\",\"data\":{\"page\":0,\"records\":0,\"rows\":["
            "{\"count\":2,\"vipLevel\":null},{\"count\":1,\"vipLevel\":0},"
            "{\"count\":2,\"vipLevel\":2}],\"total\":0}}");
  EXPECT_EQ(out_, "");
}

TEST_F(LtvSpreadViews, SpreadsWithoutServerOrPlayers) {
  // No server id: the database named by the prefix alone, which holds no players here.
  for (const char* path : {"/system/game/lv", "/system/game/vip"}) {
    EXPECT_EQ(GetText(path),
              "{\"code\":0,\"msg\":\"success\",\"data\":{\"page\":0,\"records\":0,\"rows\":[],"
              "\"total\":0}}")
        << path;
  }
  Seed(Users(""), {Player(1, Document{{"level", 9}})});
  EXPECT_EQ(platform::json::Write(Get("/system/game/lv")["data"]["rows"]),
            "[{\"count\":1,\"level\":9}]");
}

TEST_F(LtvSpreadViews, SpreadFailureAnswers) {
  // An id that would name another database is refused before any query.
  for (const char* id : {"1.x", "a/b", "x y", "7$"}) {
    for (const char* path : {"/system/game/lv", "/system/game/vip"}) {
      EXPECT_EQ(GetText(path, "serverid=" + testing::UrlEncode(id)),
                "{\"code\":-1,\"msg\":\"区服ID错误\",\"data\":null}")
          << path << " " << id;
    }
  }
  Bind(Dead());
  for (const char* path : {"/system/game/lv", "/system/game/vip"})
    EXPECT_EQ(GetText(path, "serverid=7"), "{\"code\":1,\"msg\":\"查询失败\",\"data\":null}")
        << path;
}

}  // namespace
}  // namespace opsdesk
