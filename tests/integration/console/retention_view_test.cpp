// The retention and paying-retention views through the router, on seeded statistics records of a
// private database and a pinned clock. What they answer alike with the other statistics views is
// in stats_views_test.cpp.
#include <gtest/gtest.h>

#include <string>

#include "integration/console/stats_view_fixture.h"

namespace opsdesk {
namespace {

using testing::RetentionRecord;

class RetentionView : public testing::StatsView {};

TEST_F(RetentionView, RowsNewestFirstWithEveryOffset) {
  Seed("luncun", {RetentionRecord("2020-03-01", 10, 0, 4), RetentionRecord("2020-03-01", 10, 1, 3),
                  RetentionRecord("2020-03-01", 10, 2, 1), RetentionRecord("2020-03-02", 8, 0, 5),
                  RetentionRecord("2020-03-02", 9, 1, 2),  // a later record of the day wins "new"
                  RetentionRecord("2020-03-04", 1, 0, 1)});
  Seed("payluncun", {RetentionRecord("2020-03-01", 10, 1, 2)});
  Value r = Get("/system/game/liucun", Range("2020-03-01", "2020-03-03") + "&page=2&rows=5");
  EXPECT_EQ(platform::json::Write(r),
            "{\"code\":0,\"msg\":\"success\",\"data\":{\"page\":2,\"records\":0,\"rows\":["
            "{\"creatday\":\"2020-03-03\"},"
            "{\"creatday\":\"2020-03-02\",\"day0\":5,\"day1\":2,\"new\":9},"
            "{\"creatday\":\"2020-03-01\",\"day0\":4,\"day1\":3,\"day2\":1,\"new\":10}],"
            "\"total\":0}}");
  EXPECT_NE(out_.find("\"creatday\":\"2020-03-03\""), std::string::npos) << out_;  // the rows line

  r = Get("/system/game/payliucun", Range("2020-03-01", "2020-03-01"));
  EXPECT_EQ(platform::json::Write(r["data"]["rows"]),
            "[{\"creatday\":\"2020-03-01\",\"day1\":2,\"new\":10}]");
  EXPECT_EQ(r["data"]["page"], 0);
}

TEST_F(RetentionView, DefaultWeekAndStartdayClipping) {
  Value r = Get("/system/game/liucun");
  ASSERT_EQ(r["code"], 0);
  ASSERT_EQ(r["data"]["rows"].size(), 7u);
  EXPECT_EQ(r["data"]["rows"][0]["creatday"], "2021-01-02");
  EXPECT_EQ(r["data"]["rows"][6]["creatday"], "2020-12-27");

  Configure("startday = \"2020-05-01\"\n");
  r = Get("/system/game/liucun", Range("2020-04-01", "2020-05-03"));
  ASSERT_EQ(r["data"]["rows"].size(), 3u);
  EXPECT_EQ(r["data"]["rows"][2]["creatday"], "2020-05-01");
  r = Get("/system/game/liucun", Range("2020-04-01", "2020-04-10"));
  EXPECT_EQ(platform::json::Write(r["data"]["rows"]), "[{\"creatday\":\"2020-05-01\"}]");
}

}  // namespace
}  // namespace opsdesk
