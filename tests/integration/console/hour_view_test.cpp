// The hourly registration and login views through the router, on seeded hourly figures and game
// logs of a private database and a pinned clock. What they answer alike with the other statistics
// views is in stats_views_test.cpp.
#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <tuple>
#include <utility>

#include "integration/console/stats_view_fixture.h"

namespace opsdesk {
namespace {

using library::mongo::Mgo;
using platform::mongo::Document;
namespace ptime = platform::time;

Document Figure(const char* creatday, int64_t hour, int64_t newuser) {
  return Document{{"creatday", creatday},
                  {"newuser", newuser},
                  {"hour", hour},
                  {"hourcount", 0},
                  {"logTime", ""}};
}

int64_t Ms(const char* local, int64_t extra = 0) {
  return *ptime::ParseDateTime(local) * 1000 + extra;
}

// A registration ("register", "registerTime") or login ("loginTime", "loginTime") record.
Document Entry(const char* member, const char* time, int64_t uid, const char* account,
               const char* server, platform::mongo::Value ms) {
  return Document{{member, Document{{"uid", platform::mongo::Value::Int(uid)},
                                    {"openId", account},
                                    {"serverId", server},
                                    {time, ms}}}};
}

struct Kind {
  const char* path;
  const char* log;
  const char* member;
  const char* time;
  const char* hourly;
};
const Kind kKinds[] = {
    {"/system/game/hour", "logRegister", "register", "registerTime", "hour"},
    {"/system/game/hourlogin", "logLogin", "loginTime", "loginTime", "hour_login"},
};

class HourView : public testing::StatsView {
 protected:
  // The log records of one kind.
  void Log(const Kind& k,
           std::initializer_list<std::tuple<int64_t, const char*, const char*, int64_t>> entries) {
    for (const auto& [uid, account, server, ms] : entries)
      Seed(k.log, {Entry(k.member, k.time, uid, account, server, ms)});
  }
};

// A range over New Year: one row per day with figures, newest first, whatever the store's order;
// the day's counts from its log, a record at 23:59:59.999 in its day and one at 00:00:00.000 in
// the next, an account with two players counted once among the accounts and twice among the
// players.
TEST_F(HourView, NewYearRangeOneRowPerDayNewestFirst) {
  for (const Kind& k : kKinds) {
    Seed(k.hourly, {Figure("2020-12-31", 1, 4), Figure("2021-01-01", 0, 2),
                    Figure("2020-12-31", 23, 5), Figure("2021-01-01", 5, 1),
                    Figure("2020-12-31", 1, 6),  // a later figure of the hour stands
                    Figure("2020-12-27", 3, 9),  // before the range
                    Document{{"creatday", "2021-01-02"}, {"hour", 2}, {"newuser", "many"}}});
    Log(k, {{1, "acc1", "1", Ms("2020-12-31 23:59:59", 999)},
            {2, "acc2", "1", Ms("2021-01-01 00:00:00")},
            {3, "acc3", "2", Ms("2021-01-01 12:00:00")},
            {4, "acc3", "2", Ms("2021-01-01 13:00:00")},
            {4, "acc3", "2", Ms("2021-01-01 14:00:00")},
            {5, "acc5", "1", Ms("2021-01-03 00:00:00")}});
    Value r = Get(k.path, Range("2020-12-28", "2021-01-03") + "&page=3&rows=5");
    EXPECT_EQ(platform::json::Write(r),
              "{\"code\":0,\"msg\":\"success\",\"data\":{\"page\":3,\"records\":0,\"rows\":["
              "{\"accountcount\":2,\"count\":3,\"creatday\":\"2021-01-01\",\"hour0\":2,"
              "\"hour5\":1},"
              "{\"accountcount\":1,\"count\":1,\"creatday\":\"2020-12-31\",\"hour1\":6,"
              "\"hour23\":5}],\"total\":0}}")
        << k.path;
    EXPECT_NE(err_.find("newuser"), std::string::npos) << k.path << ": " << err_;
  }
}

// The days of a range are counted from one read of the whole range, whatever order the store
// gives the records in: records of a day that come after those of later days, days without any
// record, the 25-hour day of the clock change back (its first and last millisecond), a time
// stored as a double (a whole one counts, one half a millisecond before midnight lies in no
// day's window), and a record just past the range.
TEST_F(HourView, OneReadOfTheRangeCountsEachDayAsItsOwnFind) {
  for (const Kind& k : kKinds) {
    Seed(k.hourly,
         {Figure("2021-11-05", 0, 1), Figure("2021-11-06", 0, 1), Figure("2021-11-07", 0, 1),
          Figure("2021-11-08", 0, 1), Figure("2021-11-09", 0, 1)});
    const auto entry = [&](int64_t uid, const char* account, platform::mongo::Value ms) {
      Seed(k.log, {Entry(k.member, k.time, uid, account, "1", std::move(ms))});
    };
    entry(1, "acc1", Ms("2021-11-08 12:00:00"));
    entry(2, "acc2", Ms("2021-11-07 23:59:59", 999));  // after a later day's record
    entry(3, "acc3", Ms("2021-11-07 00:00:00"));
    entry(4, "acc4", Ms("2021-11-09 00:00:00"));
    entry(5, "acc5", static_cast<double>(Ms("2021-11-09 00:00:00")) - 0.5);
    entry(6, "acc1", static_cast<double>(Ms("2021-11-08 13:00:00")));
    entry(1, "acc1", Ms("2021-11-06 00:00:00"));  // the oldest day, last
    entry(2, "acc2", Ms("2021-11-06 12:00:00"));
    entry(7, "acc7", Ms("2021-11-10 00:00:00"));
    EXPECT_EQ(Rows(k.path, Range("2021-11-05", "2021-11-09")),
              "[{\"accountcount\":1,\"count\":1,\"creatday\":\"2021-11-09\",\"hour0\":1},"
              "{\"accountcount\":1,\"count\":2,\"creatday\":\"2021-11-08\",\"hour0\":1},"
              "{\"accountcount\":2,\"count\":2,\"creatday\":\"2021-11-07\",\"hour0\":1},"
              "{\"accountcount\":2,\"count\":2,\"creatday\":\"2021-11-06\",\"hour0\":1},"
              "{\"accountcount\":0,\"count\":0,\"creatday\":\"2021-11-05\",\"hour0\":1}]")
        << k.path;
  }
}

// Without a range: the 16 days from 15 days before today to today, for the figures and for the
// counts alike.
TEST_F(HourView, NoRangeShowsTheSixteenDaysToToday) {
  const Kind& k = kKinds[0];
  Seed(k.hourly, {Figure("2020-12-18", 0, 1), Figure("2020-12-19", 0, 1),
                  Figure("2021-01-03", 9, 7), Figure("2021-01-04", 0, 1)});
  Log(k, {{1, "acc1", "1", Ms("2020-12-18 23:59:59", 999)},
          {2, "acc2", "1", Ms("2020-12-19 00:00:00")},
          {3, "acc3", "1", Ms("2021-01-03 09:00:00")},
          {4, "acc4", "1", Ms("2021-01-04 00:00:00")}});
  EXPECT_EQ(Rows(k.path, ""),
            "[{\"accountcount\":1,\"count\":1,\"creatday\":\"2021-01-03\",\"hour9\":7},"
            "{\"accountcount\":1,\"count\":1,\"creatday\":\"2020-12-19\",\"hour0\":1}]");
}

// No figure in the range, or a last day before the first: the one row of zeros.
TEST_F(HourView, NoFigureGivesOneRowOfZeros) {
  const Kind& k = kKinds[1];
  Seed(k.hourly, {Figure("2021-01-01", 0, 2)});
  Log(k, {{1, "acc1", "1", Ms("2021-01-02 08:00:00")}});
  for (const auto& query : {Range("2021-01-02", "2021-01-03"), Range("2021-01-02", "2021-01-01")})
    EXPECT_EQ(Rows(k.path, query), "[{\"accountcount\":0,\"count\":0}]") << query;
}

// A server id restricts both the figures (their server's collection) and the counts (its log
// records).
TEST_F(HourView, AServerIdRestrictsFiguresAndCounts) {
  for (const Kind& k : kKinds) {
    Seed(k.hourly, {Figure("2021-01-01", 0, 9)});
    Seed(std::string(k.hourly) + "_5", {Figure("2021-01-01", 0, 2)});
    Log(k, {{1, "acc1", "5", Ms("2021-01-01 08:00:00")},
            {2, "acc2", "6", Ms("2021-01-01 08:00:00")},
            {3, "acc3", "5", Ms("2021-01-01 09:00:00")}});
    EXPECT_EQ(Rows(k.path, Range("2021-01-01", "2021-01-01") + "&serverid=5"),
              "[{\"accountcount\":2,\"count\":2,\"creatday\":\"2021-01-01\",\"hour0\":2}]")
        << k.path;
    EXPECT_EQ(Rows(k.path, Range("2021-01-01", "2021-01-01")),
              "[{\"accountcount\":3,\"count\":3,\"creatday\":\"2021-01-01\",\"hour0\":9}]")
        << k.path;
  }
}

// A store that does not answer, for the whole context or only for the day's log: a failed query,
// never a page of zeros.
TEST_F(HourView, AStoreThatDoesNotAnswer) {
  auto dead = Dead();
  ASSERT_NE(dead, nullptr);
  auto down = app::MakeContext(config_, dead, clock_);
  auto logs_down = app::MakeContext(config_, db().pool(), clock_);
  for (Mgo* m : {&logs_down->game.ModelRegister, &logs_down->game.ModeLogin})
    *m = Mgo(m->database(), m->collection(), dead);
  for (const auto& ctx : {down, logs_down}) {
    Bind(ctx);
    for (const Kind& k : kKinds) {
      Seed(k.hourly, {Figure("2021-01-01", 0, 2)});
      EXPECT_EQ(GetText(k.path, Range("2021-01-01", "2021-01-01")),
                "{\"code\":1,\"msg\":\"查询失败\",\"data\":null}")
          << k.path;
    }
  }
}

}  // namespace
}  // namespace opsdesk
