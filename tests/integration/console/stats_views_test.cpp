// What the retention, paying-retention, lifetime-value and hourly views answer alike through the
// router: refused ranges and server ids, "startday" that is missing or no date, a store that does
// not answer, a record that does not decode and a server's own collection.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "integration/console/stats_view_fixture.h"

namespace opsdesk {
namespace {

using testing::LtvRecord;
using testing::RetentionRecord;
using testing::UrlEncode;

const char* const kRangeViews[] = {"/system/game/liucun", "/system/game/payliucun",
                                   "/system/game/getltvlist", "/system/game/hour",
                                   "/system/game/hourlogin"};
// The views whose days begin at "startday".
const char* const kStartdayViews[] = {"/system/game/liucun", "/system/game/payliucun",
                                      "/system/game/getltvlist"};

class StatsViews : public testing::StatsView {};

TEST_F(StatsViews, RefusedRangesAndServerIds) {
  struct Case {
    std::string query;
    const char* answer;
  } cases[] = {
      {"searchData=" + UrlEncode("[1,2]"),
       "{\"code\":-1,\"msg\":\"searchData 不是对象\",\"data\":\"\"}"},
      {"searchData=" + UrlEncode("\"2020\""),
       "{\"code\":-1,\"msg\":\"searchData 不是对象\",\"data\":\"\"}"},
      {"searchData=" + UrlEncode("{\"0\":\"2020-03-01\"}"),
       "{\"code\":-1,\"msg\":\"searchData 缺少 1\",\"data\":\"\"}"},
      {"searchData=" + UrlEncode("{\"1\":\"2021-01-01\"}"),
       "{\"code\":-1,\"msg\":\"searchData 缺少 0\",\"data\":\"\"}"},
      {Range("2021-1-01", "2021-01-02"),
       "{\"code\":-1,\"msg\":\"searchData 的 0 不是日期（年-月-日）：2021-1-01\",\"data\":\"\"}"},
      {Range("2020-03-01", "2020-13-01"),
       "{\"code\":-1,\"msg\":\"searchData 的 1 不是日期（年-月-日）：2020-13-01\",\"data\":\"\"}"},
      {Range("2020-03-01", "2020-02-30"),
       "{\"code\":-1,\"msg\":\"searchData 的 1 不是日期（年-月-日）：2020-02-30\",\"data\":\"\"}"},
      {Range("2000-01-01", "2020-01-01"),
       "{\"code\":-1,\"msg\":\"日期范围超过 3660 天\",\"data\":\"\"}"},
      {Range("2000-01-01", "2010-01-08"),
       "{\"code\":-1,\"msg\":\"日期范围超过 3660 天\",\"data\":\"\"}"},
      {Range("2020-03-01", "2020-03-01") + "&serverid=" + UrlEncode("1.x"),
       "{\"code\":-1,\"msg\":\"serverid 不是有效的区服编号：1.x\",\"data\":\"\"}"},
      {Range("2020-03-01", "2020-03-01") + "&serverid=" + UrlEncode("1$x"),
       "{\"code\":-1,\"msg\":\"serverid 不是有效的区服编号：1$x\",\"data\":\"\"}"},
  };
  Configure("startday = \"1999-01-01\"\n");  // no range is cut at its start
  for (const auto& c : cases) {
    for (const char* path : kRangeViews)
      EXPECT_EQ(GetText(path, c.query), c.answer) << path << " " << c.query;
  }
}

TEST_F(StatsViews, StartdayMissingOrNoDate) {
  struct Case {
    const char* top;
    const char* answer;
  } cases[] = {
      {"startday = \"soon\"\n",
       "{\"code\":-1,\"msg\":\"startday 不是日期（年-月-日）：soon\",\"data\":\"\"}"},
      {"", "{\"code\":-1,\"msg\":\"startday 未配置\",\"data\":\"\"}"},
  };
  for (const auto& c : cases) {
    Configure(c.top);
    for (const char* path : kStartdayViews)
      EXPECT_EQ(GetText(path, Range("2020-03-01", "2020-03-01")), c.answer) << path << " " << c.top;
  }
}

// A store that does not answer: a failed query, never an empty page.
TEST_F(StatsViews, AStoreThatDoesNotAnswer) {
  Configure("startday = \"2020-01-01\"\n");
  Bind(Dead());
  for (const char* path : kRangeViews)
    EXPECT_EQ(GetText(path), "{\"code\":1,\"msg\":\"查询失败\",\"data\":null}") << path;
}

// A record of another kind still gives what can be read of it; the failure goes to standard
// error.
TEST_F(StatsViews, ARecordThatDoesNotDecode) {
  struct Case {
    const char* path;
    const char* collection;
    std::vector<Document> records;
    const char* rows;
    const char* failed_key;
  };
  const Case cases[] = {
      {"/system/game/liucun",
       "luncun",
       {Document{{"creatday", "2020-03-01"}, {"newuser", 7}, {"day", 1}, {"daycount", "many"}}},
       "[{\"creatday\":\"2020-03-01\",\"day1\":0,\"new\":7}]",
       "daycount"},
      {"/system/game/getltvlist",
       "ltv",
       {LtvRecord("2020-03-01", 7, 0, 120),
        Document{{"creatday", "2020-03-01"}, {"newuser", 7}, {"day", 1}, {"dayamount", "much"}}},
       "[{\"creatday\":\"2020-03-01\",\"day0\":1.2,\"day1\":0,\"daysum0\":1.2,"
       "\"daysum1\":1.2,\"new\":7}]",
       "dayamount"},
  };
  for (const auto& c : cases) {
    for (const auto& d : c.records) ASSERT_TRUE(Stats(c.collection).InsertOne(d).ok());
    EXPECT_EQ(Rows(c.path, Range("2020-03-01", "2020-03-01")), c.rows) << c.path;
    EXPECT_NE(err_.find(c.failed_key), std::string::npos) << c.path << ": " << err_;
  }
}

// A server id reads that server's collection; a server without one gives the days without
// figures.
TEST_F(StatsViews, AServerIdReadsThatServersCollection) {
  struct Case {
    const char* path;
    const char* collection;
    Document all, of_5;
    const char* rows_of_5;
  };
  const Case cases[] = {
      {"/system/game/liucun", "luncun", RetentionRecord("2020-03-01", 10, 0, 4),
       RetentionRecord("2020-03-01", 3, 0, 2),
       "[{\"creatday\":\"2020-03-01\",\"day0\":2,\"new\":3}]"},
      {"/system/game/getltvlist", "ltv", LtvRecord("2020-03-01", 10, 0, 100),
       LtvRecord("2020-03-01", 3, 0, 700),
       "[{\"creatday\":\"2020-03-01\",\"day0\":7,\"daysum0\":7,\"new\":3}]"},
  };
  for (const auto& c : cases) {
    Seed(c.collection, {c.all});
    Seed(std::string(c.collection) + "_5", {c.of_5});
    EXPECT_EQ(Rows(c.path, Range("2020-03-01", "2020-03-01") + "&serverid=5"), c.rows_of_5)
        << c.path;
    EXPECT_EQ(Rows(c.path, Range("2020-03-01", "2020-03-01") + "&serverid=6"),
              "[{\"creatday\":\"2020-03-01\"}]")
        << c.path;
  }
}

}  // namespace
}  // namespace opsdesk
