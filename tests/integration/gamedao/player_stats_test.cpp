// Registrations, logins and payments: day windows, the UTC+8 daily curves, type-aware distinct
// counts, the status rules of payments and the per-server forms, on the test server.
#include "library/mongo/gamedao/player_stats.h"

#include <gtest/gtest.h>

#include "game_data.h"
#include "platform/log/log.h"
#include "platform/time/time.h"

namespace opsdesk::gamedao_test {
namespace {

using namespace library::mongo::gamedao;  // NOLINT
namespace ptime = platform::time;

// Converts each id to int64 and sorts, so the checks do not depend on the order the store returns
// documents in; duplicates stay, which lets a test see one entry per matching document.
std::vector<int64_t> Sorted(const std::vector<Value>& values) {
  std::vector<int64_t> out = ToIds(values);
  std::sort(out.begin(), out.end());
  return out;
}

// Each handle names one collection of the test database, and every test below writes to and reads
// from these same three.
class PlayerStats : public GameData {
 protected:
  Mgo reg_ = Handle("logRegister");
  Mgo login_ = Handle("logLogin");
  Mgo pay_ = Handle("pay");
};

// Both window ends are inclusive: a registration at start_ms or at end_ms belongs to the day, and
// one a millisecond outside belongs to the neighbouring day.
TEST_F(PlayerStats, DayWindowIncludesFirstAndLastMillisecond) {
  const auto w = ptime::LocalDayWindow(*ptime::ParseDate("2024-01-15"));
  EXPECT_EQ(w.start_ms, UtcMs("2024-01-15T05:00:00.000"));  // New York midnight
  // Accounts 1 and 4 sit one millisecond outside the window. Account 2 (b) registers twice inside
  // it and 3 (c) registers on server "2" at the last millisecond.
  Insert(reg_, {Registration(1, "a", "1", w.start_ms - 1), Registration(2, "b", "1", w.start_ms),
                Registration(3, "c", "2", w.end_ms), Registration(4, "d", "1", w.end_ms + 1),
                Registration(2, "b", "1", w.start_ms + 10)});

  // FindNew yields one id per matching document, so b's two registrations give 2 twice; 1 and 4
  // fall outside the window.
  EXPECT_EQ(Sorted(Got(FindNew(reg_, w.start_ms, w.end_ms))), (std::vector<int64_t>{2, 2, 3}));
  // The server filter drops c, which registered on server "2", and keeps both of b's documents.
  EXPECT_EQ(Sorted(Got(FindNewByServerId(reg_, w.start_ms, w.end_ms, "1"))),
            (std::vector<int64_t>{2, 2}));
  EXPECT_EQ(Got(GetOneDayRegisterAccount(reg_, "2024-01-15", "")), 2);  // b twice, c
  // On server "1" only b registered that day, and b counts once although it registered twice.
  EXPECT_EQ(Got(GetOneDayRegisterAccount(reg_, "2024-01-15", "1")), 1);
  // a, registered one millisecond before the 15th began, is the 14th's only account.
  EXPECT_EQ(Got(GetOneDayRegisterAccount(reg_, "2024-01-14", "")), 1);
  // d, at end_ms + 1, is the first millisecond of the 16th.
  EXPECT_EQ(Got(GetOneDayRegisterAccount(reg_, "2024-01-16", "")), 1);
}

TEST_F(PlayerStats, DayOfTwentyThreeHours) {
  // Clocks go forward in New York on 2024-03-10: the local day is 23 hours long.
  const auto w = ptime::LocalDayWindow(*ptime::ParseDate("2024-03-10"));
  // With an inclusive end, the length is end - start + 1: 23 hours is 82,800,000 ms.
  ASSERT_EQ(w.end_ms - w.start_ms + 1, 23 * 3600 * 1000);
  // a is at the last millisecond of the short day and b at the first millisecond of the next one.
  Insert(reg_, {Registration(1, "a", "1", w.end_ms), Registration(2, "b", "1", w.end_ms + 1)});
  EXPECT_EQ(Got(GetOneDayRegisterAccount(reg_, "2024-03-10", "")), 1);
  // The next day's window starts right after the short day's end, so b lands on the 11th.
  EXPECT_EQ(Got(GetOneDayRegisterAccount(reg_, "2024-03-11", "")), 1);
}

TEST_F(PlayerStats, DailyCurvesBucketAtUtc8WhateverTheZone) {
  // 15:59:59.999 UTC is still the 15th at UTC+8; 16:00 UTC is the 16th. In New York both are
  // the morning of the 15th.
  Insert(reg_, {Registration(1, "a", "1", UtcMs("2024-01-15T01:00:00.000")),
                Registration(1, "a", "1", UtcMs("2024-01-15T15:59:59.999")),
                Registration(2, "b", "1", UtcMs("2024-01-15T10:00:00.000")),
                Registration(1, "a", "1", UtcMs("2024-01-15T16:00:00.000"))});
  // At UTC+8, 16:00 UTC on the 14th is midnight on the 15th and 15:59:59.999 is still the 14th. b
  // at 20:00 UTC is the 15th, so the 14th has only a and the 15th has a and b.
  Insert(login_, {Login(1, "a", "1", UtcMs("2024-01-14T16:00:00.000")),
                  Login(1, "a", "1", UtcMs("2024-01-14T15:59:59.999")),
                  Login(2, "b", "1", UtcMs("2024-01-14T20:00:00.000"))});
  // Reduces each daily bucket to a (date, count) pair and sorts the pairs, since the order of the
  // buckets is not pinned.
  auto figures = [](std::vector<Document> docs) {
    std::vector<std::pair<std::string, int64_t>> out;
    for (const auto& d : docs)
      out.emplace_back(*d.Find("date")->GetString(), AsInt64(d.Find("count")));
    std::sort(out.begin(), out.end());
    return out;
  };
  std::vector<Document> reg;
  // FindRegTime also prints its result, so the output is captured here and checked for the quoted
  // date. a's three registrations fall on the 15th, the 15th and the 16th at UTC+8, and b's falls
  // on the 15th, which gives 2 distinct accounts on the 15th and 1 on the 16th.
  std::string printed = Printed([&] { reg = Got(FindRegTime(reg_)); });
  EXPECT_EQ(figures(reg),
            (std::vector<std::pair<std::string, int64_t>>{{"2024-01-15", 2}, {"2024-01-16", 1}}));
  EXPECT_NE(printed.find("\"2024-01-16\""), std::string::npos) << printed;
  EXPECT_EQ(figures(Got(FindDau(login_))),
            (std::vector<std::pair<std::string, int64_t>>{{"2024-01-14", 1}, {"2024-01-15", 2}}));
  // Each bucket carries exactly these two keys, date first.
  EXPECT_EQ(reg.front().Keys(), (std::vector<std::string>{"date", "count"}));
}

TEST_F(PlayerStats, DailyCurveGroupsNumbersByValue) {
  // The curve's grouping takes numerically equal accounts as one, whatever their width.
  const int64_t t = UtcMs("2024-01-15T01:00:00.000");
  // All four share one openId value in different stored kinds: int32, int64, double and text.
  // Their times differ by milliseconds, so they fall into one day.
  Insert(reg_, {Document{{"register", Document{{"openId", 7}, {"registerTime", t}}}},
                Document{{"register", Document{{"openId", int64_t{7}}, {"registerTime", t + 1}}}},
                Document{{"register", Document{{"openId", 7.0}, {"registerTime", t + 2}}}},
                Document{{"register", Document{{"openId", "7"}, {"registerTime", t + 3}}}}});
  std::vector<Document> reg;
  Printed([&] { reg = Got(FindRegTime(reg_)); });
  // One day means one bucket.
  ASSERT_EQ(reg.size(), 1u);
  EXPECT_EQ(AsInt64(reg[0].Find("count")), 2);  // the number 7 and the text "7"
}

TEST_F(PlayerStats, DistinctCountsCompareByType) {
  const int64_t t = UtcMs("2024-01-15T12:00:00.000");
  // Player 5 logs in three times as int32 and once as int64. Player 6 is on server "2", 7 logs in
  // at t + 100 outside the window, and the last login has no uid at all.
  Insert(login_,
         {Login(5, "a", "1", t), Login(5, "a", "1", t + 1), Login(5, "a", "1", t + 2),
          Login(int64_t{5}, "a", "1", t), Login(6, "b", "2", t), Login(7, "c", "2", t + 100),
          Document{{"loginTime", Document{{"openId", "x"}, {"loginTime", t}}}}});
  // 7 is left out because t + 100 is past the window's inclusive end t + 99. The three int32
  // logins of 5 collapse into one.
  EXPECT_EQ(Got(FindLogin2(login_, t, t + 99)), 4);  // int32 5, int64 5, 6, the missing uid
  // A null server selects FindLogin over the whole store; a server text selects FindLogin1 for
  // that server.
  struct Case {
    const char* name;
    std::vector<int64_t> roles;
    const char* server;  // nullptr: FindLogin
    int64_t want;
  };
  // For server "2", only 6 counts because 7 is outside the window. For server "1", the int32 and
  // int64 forms of 5 count as two players.
  const Case cases[] = {
      {"both widths of 5 match and count apart", {5}, nullptr, 2},
      {"empty set", {}, nullptr, 0},
      {"outside the window", {7}, nullptr, 0},
      {"player outside the set", {6, 8}, nullptr, 1},
      {"per server", {5, 6, 7}, "2", 1},
      {"per server, other", {5, 6, 7}, "1", 2},
  };
  // Each case runs once for each limit from BothPaths on a copy of the handle with that inline-id
  // limit, and the expected count is the same on both.
  for (std::size_t limit : BothPaths()) {
    const Mgo login = login_.WithInlineIds(limit);
    for (const auto& c : cases) {
      int64_t got = Got(c.server ? FindLogin1(login, t, t + 99, c.roles, c.server)
                                 : FindLogin(login, t, t + 99, c.roles));
      // The failure message names both the case and the limit, so a result that differs between
      // the two paths can be told apart.
      EXPECT_EQ(got, c.want) << c.name << " (inline limit " << limit << ")";
    }
  }
}

TEST_F(PlayerStats, ListAppliedHereFollowsTheServersPathRule) {
  // A login whose "loginTime" is an array of sub-documents: the server matches "loginTime.uid"
  // through the array, so a list applied in the process must do the same.
  const auto w = ptime::LocalDayWindow(*ptime::ParseDate("2024-01-15"));
  // One second into the local day, well inside both ends of the window.
  const int64_t t = w.start_ms + 1000;
  Insert(reg_, {Registration(5, "a", "1", t)});
  // 5's only login keeps its uid inside an array element of "loginTime", not directly in a
  // "loginTime" sub-document.
  Insert(login_,
         {Document{{"loginTime", Array{Document{{"uid", 5}, {"serverId", "1"}, {"loginTime", t}}}}},
          Login(6, "b", "1", t)});
  std::vector<int64_t> logins, old_players;
  for (std::size_t limit : BothPaths()) {
    const Mgo login = login_.WithInlineIds(limit);
    // Both limits must find 5's array-shaped login.
    logins.push_back(Got(FindLogin(login, w.start_ms, w.end_ms, {5})));
    // Old players are the day's logins less the day's registrants: 5 registered that day, which
    // leaves 6.
    old_players.push_back(Got(GetOldUserLoginNum(login, db().name(), "2024-01-15")));
  }
  EXPECT_EQ(logins, (std::vector<int64_t>{1, 1}));       // sent, applied here
  EXPECT_EQ(old_players, (std::vector<int64_t>{1, 1}));  // only 6: 5 registered that day
}

// Builds a payment document. money is always 600 and creattime is text. status and handlestatus
// are set separately so a test can clear either one.
Document Order(int32_t uid, int32_t region, int32_t status, int32_t handle, const char* time) {
  return Document{{"uid", uid},   {"region", region}, {"status", status}, {"handlestatus", handle},
                  {"money", 600}, {"creattime", time}};
}

TEST_F(PlayerStats, PayersCountOnlyPaidOrdersOfTheDay) {
  // Left out of the count are 3 (handlestatus 0), 4 (status 0), 5 (its time sorts after the end
  // bound "23:59:59"), 6 (next day) and 7 (day before). 8 is in region 0 and 9 in region 8, and 1
  // pays twice.
  Insert(pay_,
         {Order(1, 1, 1, 1, "2024-01-15 00:00:00"), Order(2, 1, 1, 1, "2024-01-15 23:59:59"),
          Order(3, 1, 1, 0, "2024-01-15 12:00:00"), Order(4, 1, 0, 1, "2024-01-15 12:00:00"),
          Order(5, 1, 1, 1, "2024-01-15 23:59:59.5"), Order(6, 1, 1, 1, "2024-01-16 00:00:00"),
          Order(7, 1, 1, 1, "2024-01-14 23:59:59"), Order(8, 0, 1, 1, "2024-01-15 10:00:00"),
          Order(9, 8, 1, 1, "2024-01-15 10:00:00"), Order(1, 1, 1, 1, "2024-01-15 11:00:00")});
  // Every uid inserted above, so only the time, status and region rules decide which orders count.
  const std::vector<int64_t> all = {1, 2, 3, 4, 5, 6, 7, 8, 9};
  struct Case {
    const char* server;
    std::vector<int64_t> roles;
    int64_t want;
  };
  // A server text is turned into a region number: "1" gives 1 (orders 1 and 2), "abc" gives 0
  // (order 8) and "010" gives 8 (order 9). A list holding only excluded players, or an empty list,
  // gives 0.
  const Case cases[] = {
      {"", all, 4},     // 1 (twice), 2, 8, 9
      {"1", all, 2},    // region 1
      {"abc", all, 1},  // not a number: region 0
      {"010", all, 1},  // octal: region 8
      {"", {3, 4, 5, 6, 7}, 0},
      {"", {}, 0},
  };
  // Repeats every case on both inline-id paths, and the message names the server text and the
  // limit.
  for (std::size_t limit : BothPaths()) {
    const Mgo pay = pay_.WithInlineIds(limit);
    for (const auto& c : cases)
      EXPECT_EQ(Got(FindPay(pay, "2024-01-15 00:00:00", "2024-01-15 23:59:59", c.roles, c.server)),
                c.want)
          << "server \"" << c.server << "\" (inline limit " << limit << ")";
  }
}

TEST_F(PlayerStats, OldPlayersAreTheDaysLoginsWithoutTheDaysRegistrants) {
  const auto w = ptime::LocalDayWindow(*ptime::ParseDate("2024-01-15"));
  // One hour into the window, so these logins are on the 15th whichever way its ends are read.
  const int64_t day = w.start_ms + 3600 * 1000;
  // 1 and 2 register on the 15th, at its first and last millisecond. 3 registers one millisecond
  // earlier, on the 14th.
  Insert(reg_, {Registration(1, "a", "1", w.start_ms), Registration(2, "b", "2", w.end_ms),
                Registration(3, "c", "1", w.start_ms - 1)});
  // 3 logs in three times, 2 logs in on server "1" although it registered on "2", and 5 logs in at
  // the first millisecond of the 16th.
  Insert(login_, {Login(1, "a", "1", day), Login(3, "c", "1", day), Login(3, "c", "1", day + 1),
                  Login(3, "c", "1", w.end_ms), Login(2, "b", "1", day), Login(4, "d", "2", day),
                  Login(5, "e", "1", w.end_ms + 1)});
  for (std::size_t limit : BothPaths()) {
    const Mgo login = login_.WithInlineIds(limit);
    // 1 and 2 registered that day and 5 logged in the next day, which leaves 3 and 4; 3's three
    // logins count once.
    EXPECT_EQ(Got(GetOldUserLoginNum(login, db().name(), "2024-01-15")), 2)
        << limit;  // 3 (thrice), 4
    // On server 1 only player 1 registered that day: 2 (registered on server 2) is an old player.
    EXPECT_EQ(Got(GetOldUserLoginNumByServer(login, db().name(), "2024-01-15", "1")), 2)
        << limit;  // 3, 2
    // 2's login was on server "1", so server "2" has only 4.
    EXPECT_EQ(Got(GetOldUserLoginNumByServer(login, db().name(), "2024-01-15", "2")), 1)
        << limit;  // 4
  }
  // Nobody registered: every login of the day counts.
  EXPECT_EQ(Got(GetOldUserLoginNum(login_, db().name(), "2024-01-16")), 1);  // 5
}

TEST_F(PlayerStats, OldPlayersWithoutAPlayerId) {
  const auto w = ptime::LocalDayWindow(*ptime::ParseDate("2024-01-15"));
  Insert(reg_, {Registration(1, "a", "1", w.start_ms)});
  // The second login has no uid field, only a server and a time.
  Insert(login_, {Login(1, "a", "1", w.start_ms),
                  Document{{"loginTime", Document{{"serverId", "1"}, {"loginTime", w.start_ms}}}}});
  for (std::size_t limit : BothPaths()) {
    const Mgo login = login_.WithInlineIds(limit);
    // 1 registered that day and is removed; the login without an id is neither removed nor
    // dropped.
    EXPECT_EQ(Got(GetOldUserLoginNum(login, db().name(), "2024-01-15")), 1)
        << limit;  // the missing id, once
  }
}

TEST_F(PlayerStats, PerServerGroupings) {
  const int64_t t = UtcMs("2024-01-15T12:00:00.000");
  // 1 registers twice on server "1". 3 registers at t + 1000, one millisecond past the window's
  // inclusive end t + 999.
  Insert(reg_, {Registration(1, "a", "1", t), Registration(1, "a", "1", t + 1),
                Registration(2, "b", "2", t), Registration(3, "c", "2", t + 1000)});
  Insert(login_, {Login(1, "a", "1", t), Login(1, "a", "1", t + 1), Login(1, "a", "2", t)});

  std::map<std::string, int64_t> regs;
  // Each result document has the server text as _id and a count.
  for (const auto& d : Read(FindRegisterByServer(reg_, t, t + 999)))
    regs[*d.Find("_id")->GetString()] = AsInt64(d.Find("count"));
  EXPECT_EQ(regs, (std::map<std::string, int64_t>{{"1", 2}, {"2", 1}}));  // documents, not players

  std::map<std::pair<std::string, int64_t>, int64_t> logins;
  // Logins are grouped by server and uid together, so player 1 on two servers gives two groups.
  for (const auto& d : Read(FindLoginByServer(login_, t, t + 999))) {
    ServerPlayer key = LoginByServerKey(d);
    logins[{*key.serverId.GetString(), *key.uid.ToInt64()}] = AsInt64(d.Find("count"));
    // Every group also keeps an _id field.
    EXPECT_NE(d.Find("_id"), nullptr);
  }
  EXPECT_EQ(logins,
            (std::map<std::pair<std::string, int64_t>, int64_t>{{{"1", 1}, 2}, {{"2", 1}, 1}}));
}

TEST_F(PlayerStats, OneDaySumsAndStatisticsFinds) {
  Mgo hour = Handle("hour");
  // The two documents for the 15th store newuser as int32 3 and int64 4, and the sum takes both:
  // 7. The 14th's 10 is not counted.
  Insert(hour, {Document{{"creatday", "2024-01-15"}, {"newuser", 3}},
                Document{{"creatday", "2024-01-15"}, {"newuser", int64_t{4}}},
                Document{{"creatday", "2024-01-14"}, {"newuser", 10}}});
  // A server's documents live in their own collection, so they are not in the base collection's
  // sum and the base documents are not in the server's.
  Insert(hour.ServerCollection("5"), {Document{{"creatday", "2024-01-15"}, {"newuser", 2}}});
  EXPECT_EQ(Got(GetOneDayRegister(hour, "2024-01-15")), 7);
  EXPECT_EQ(Got(GetOneDayRegisterByServer(hour, "2024-01-15", "5")), 2);
  // Server "6" has no collection, and the result is 0, not an error.
  EXPECT_EQ(Got(GetOneDayRegisterByServer(hour, "2024-01-15", "6")), 0);
  EXPECT_EQ(Got(GetOneDayRegister(hour, "2024-01-13")), 0);
  // GetLoginNum takes a filter document and gives 7 here, the same as GetOneDayRegister for the
  // 15th.
  EXPECT_EQ(Got(GetLoginNum(hour, Document{{"creatday", "2024-01-15"}})), 7);

  Mgo liucun = Handle("luncun");
  Insert(liucun, {Document{{"day", 1}}});
  Insert(liucun.ServerCollection("3"), {Document{{"day", 1}}, Document{{"day", 2}}});
  // An empty server text reads the base collection and "3" reads that server's own collection.
  EXPECT_EQ(Read(FindLiuCun(liucun, Document{}, "")).size(), 1u);
  EXPECT_EQ(Read(FindLiuCun(liucun, Document{}, "3")).size(), 2u);
}

TEST_F(PlayerStats, StoreFailures) {
  // A handle whose database name contains a slash, which makes every call below fail, as the cases
  // check.
  const Mgo broken("bad/name", "logRegister", db().pool());
  struct Case {
    const char* name;
    std::function<bool()> failed;
  };
  const Case cases[] = {
      {"FindNew", [&] { return !FindNew(broken, 0, 1).ok(); }},
      {"FindLogin", [&] { return !FindLogin(broken, 0, 1, {1}).ok(); }},
      {"FindPay", [&] { return !FindPay(broken, "a", "b", {1}, "").ok(); }},
      {"FindRegTime", [&] { return !FindRegTime(broken).ok(); }},
      {"FindRegisterByServer", [&] { return !FindRegisterByServer(broken, 0, 1).ok(); }},
      {"FindLoginByServer", [&] { return !FindLoginByServer(broken, 0, 1).ok(); }},
      {"FindLiuCun", [&] { return !FindLiuCun(broken, Document{}, "").ok(); }},
      {"GetOneDayRegister", [&] { return !GetOneDayRegister(broken, "2024-01-15").ok(); }},
      {"GetOneDayRegisterAccount",
       [&] { return !GetOneDayRegisterAccount(broken, "2024-01-15", "").ok(); }},
  };
  // Each call must both fail and print something, so a failure is never silent.
  for (const auto& c : cases) {
    bool failed = false;
    std::string out = Printed([&] { failed = c.failed(); });
    EXPECT_TRUE(failed) << c.name;
    EXPECT_FALSE(out.empty()) << c.name << ": the failure is printed";
  }
  // A failed curve prints its error and then the list, empty.
  Result<std::vector<Document>> curve = std::vector<Document>{};
  std::string out = Printed([&] { curve = FindDau(broken); });
  ASSERT_FALSE(curve.ok());
  // The printed text is the error line followed by the list, which is empty.
  EXPECT_EQ(out, curve.error() + "\n[]\n");
  // A day text that is not a day.
  Result<int64_t> bad_day = 0;
  // A day in a form that does not parse fails before any query and prints only its error.
  out = Printed([&] { bad_day = GetOneDayRegisterAccount(reg_, "15/01/2024", ""); });
  EXPECT_FALSE(bad_day.ok());
  EXPECT_EQ(out, bad_day.error() + "\n");
  // A matched registration whose "register" is not one embedded document fails the list, and so
  // the old-player count that needs it (which would otherwise count every login of the day).
  const auto w = ptime::LocalDayWindow(*ptime::ParseDate("2024-01-15"));
  // The second registration is inside the window but holds "register" as an array.
  Insert(reg_, {Registration(1, "a", "1", w.start_ms),
                Document{{"register", Array{Document{{"uid", 2}, {"registerTime", w.start_ms}}}}}});
  Insert(login_, {Login(3, "c", "1", w.start_ms)});
  Result<std::vector<Value>> ids = std::vector<Value>{};
  out = Printed([&] { ids = FindNew(reg_, w.start_ms, w.end_ms); });
  EXPECT_FALSE(ids.ok());
  EXPECT_NE(out.find("register"), std::string::npos) << out;
  // The list prints its error once, and that error mentions the "register" field.
  EXPECT_EQ(out, ids.error() + "\n");
  Result<int64_t> old = 0;
  out = Printed([&] { old = GetOldUserLoginNum(login_, db().name(), "2024-01-15"); });
  EXPECT_FALSE(old.ok());
  // The old-player count fails with the very error of the registrant list it needs and prints that
  // alone.
  EXPECT_EQ(out, ids.error() + "\n");
}

TEST_F(PlayerStats, FindsThatNothingCalls) {
  Mgo items = Handle("itemlog_total");
  // Server 3 has two "a" documents with itemNum 5 and 1; server 4's "a" document must not be
  // counted.
  Insert(items, {Document{{"serverid", 3}, {"type", "a"}, {"itemNum", 5}},
                 Document{{"serverid", 3}, {"type", "b"}, {"itemNum", 7}},
                 Document{{"serverid", 3}, {"type", "a"}, {"itemNum", 1}},
                 Document{{"serverid", 4}, {"type", "a"}, {"itemNum", 100}}});
  // Stands in for a paging form: the page and row numbers are inputs, and the two totals start at
  // -1 so a test can see whether they were written.
  struct Form {
    int64_t Page = 1, Rows = 2, TotalPage = -1, TotalSize = -1;
    std::map<std::string, std::string> Params;
  };
  Form form;
  form.Params = {{"operTable", "3"}, {"logType", "a"}};
  // The total 6 is the sum of server 3's "a" itemNum values (5 + 1). The cursor holds those two
  // documents, one page of Rows 2.
  auto [cursor, total] = FindAllItemm(items, form);
  EXPECT_EQ(total, 6);
  EXPECT_EQ(Read(std::move(cursor)).size(), 2u);
  // TotalPage comes from TotalSize and Rows, which is 2.
  EXPECT_EQ(form.TotalPage, form.TotalSize / 2);
  Form none;
  none.Params = {{"operTable", "9"}};
  // Server 9 has no documents: the cursor is not ok, the total is 0 and the form keeps its totals.
  auto [no_cursor, no_total] = FindAllItemm(items, none);
  EXPECT_FALSE(no_cursor.ok());
  EXPECT_EQ(no_total, 0);
  EXPECT_EQ(none.TotalSize, -1);  // left as it was

  Mgo dau = Handle("dau");
  Insert(dau, {Document{{"checkTimeday", "2024-01-15"}}, Document{{"logTime", "t1"}}});
  Form day;
  day.Params = {{"starttime", "2024-01-15 10:00:00"}};
  // A starttime in the form makes FindAllTime print one line and find the one document for that
  // day.
  std::string out = Printed([&] { EXPECT_EQ(Read(FindAllTime(dau, day)).size(), 1u); });
  EXPECT_EQ(out, "--=-2024-01-15\n");
  auto clock = std::make_shared<ptime::ManualClock>(UtcMs("2024-01-15T12:00:00.000"));
  Form today;
  // Without a starttime, the time comes from the manual clock, noon UTC on the 15th, and the same
  // document is found.
  EXPECT_EQ(Read(FindAllTime(dau, today, clock.get())).size(), 1u);
  EXPECT_EQ(Read(FindDauTime(dau, "t1")).size(), 1u);

  // These documents go into a collection named after "t1", not into the base "dau" collection.
  Insert(
      dau.TimeCollection("t1"),
      {Document{{"userid", 1}, {"channelId", "c"}}, Document{{"userid", 2}, {"channelId", "c"}},
       Document{{"userid", 1}, {"channelId", "c"}}, Document{{"userid", 3}, {"channelId", "d"}}});
  // Selecting users 1 and 3 returns every one of their documents: 1's two and 3's one.
  EXPECT_EQ(Read(FindDauTimeUser(dau, "t1", {1, 3})).size(), 3u);
  // Channel "c" has three documents but two distinct userids, 1 and 2.
  EXPECT_EQ(Got(FindDauTimeChannel(dau, "t1", "c")), 2);
  // Captures log output so the test can read what a failure logs on standard error.
  platform::log::Capture capture;
  auto bad = FindDauTimeChannel(dau, "bad/name", "c");
  EXPECT_FALSE(bad.ok());
  ASSERT_EQ(capture.Lines(platform::log::Stream::Err).size(), 1u);  // stamped, on standard error
  EXPECT_NE(capture.Lines(platform::log::Stream::Err)[0].find(bad.error()), std::string::npos);
}

}  // namespace
}  // namespace opsdesk::gamedao_test
