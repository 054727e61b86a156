// Every store read that the views and jobs use, on a handle whose query fails (a name the client
// refuses, a server that does not answer): a failed value, never a 0 or an empty list that a job
// would store as figures. The failures that the operation prints reach the sink as one line each.
#include <gtest/gtest.h>

#include <functional>

#include "game_data.h"
#include "library/mongo/gamedao/lists.h"
#include "library/mongo/gamedao/player_stats.h"
#include "library/mongo/gamedao/recharge.h"
#include "platform/log/log.h"
#include "support/http_text.h"

namespace opsdesk::gamedao_test {
namespace {

using namespace library::mongo::gamedao;  // NOLINT
using library::mongo::util::Page;

// A failed result is turned into a failed Status. An empty error text is replaced by "?", so the
// Status still fails.
template <class T>
Status Outcome(const Result<T>& r) {
  return r.ok() ? Ok() : Status::Fail(r.error().empty() ? "?" : r.error());
}
// The cursor overload behaves like the template for cursors.
Status Outcome(const Cursor& c) {
  return c.ok() ? Ok() : Status::Fail(c.error().empty() ? "?" : c.error());
}
// For Result<int64_t> this non-template overload is preferred over the template and keeps the
// error text unchanged. An empty text then reaches the "says why" check as empty.
Status Outcome(const Result<int64_t>& c) { return c.ok() ? Ok() : Status::Fail(c.error()); }

// One read under test: a name for the messages, the call itself, and whether a failure of it is
// expected on standard output.
struct Case {
  const char* name;
  // m: the failing handle; core: the database of the old-player counts.
  std::function<Status(const Mgo& m, const std::string& core)> run;
  // Only FindOneBson sets this to false, so only its failure must leave the sink empty.
  bool printed = true;  // the failure is printed on standard output
};

// The list is rebuilt on each call and serves both the failing handles and the empty store. Times
// 0 and 9 are millisecond bounds, and {1, 2} is the id list copied into the lambdas that take one.
// Only the old-player counts use core.
std::vector<Case> Cases() {
  const std::vector<int64_t> ids = {1, 2};
  return {
      // Figures of the statistics jobs and views.
      {"FindRegTime", [](const Mgo& m, auto&) { return Outcome(FindRegTime(m)); }},
      {"FindDau", [](const Mgo& m, auto&) { return Outcome(FindDau(m)); }},
      {"FindNew", [](const Mgo& m, auto&) { return Outcome(FindNew(m, 0, 9)); }},
      {"FindNewByServerId",
       [](const Mgo& m, auto&) { return Outcome(FindNewByServerId(m, 0, 9, "1")); }},
      {"FindLogin", [ids](const Mgo& m, auto&) { return Outcome(FindLogin(m, 0, 9, ids)); }},
      {"FindLogin1", [ids](const Mgo& m, auto&) { return Outcome(FindLogin1(m, 0, 9, ids, "1")); }},
      {"FindPay", [ids](const Mgo& m, auto&) { return Outcome(FindPay(m, "a", "b", ids, "1")); }},
      {"GetOneDayRegister",
       [](const Mgo& m, auto&) { return Outcome(GetOneDayRegister(m, "2024-01-15")); }},
      {"GetOneDayRegisterByServer",
       [](const Mgo& m, auto&) {
         return Outcome(GetOneDayRegisterByServer(m, "2024-01-15", "1"));
       }},
      {"GetOneDayRegisterAccount",
       [](const Mgo& m, auto&) { return Outcome(GetOneDayRegisterAccount(m, "2024-01-15", "1")); }},
      {"GetOldUserLoginNum",
       [](const Mgo& m, const std::string& core) {
         return Outcome(GetOldUserLoginNum(m, core, "2024-01-15"));
       }},
      {"GetOldUserLoginNumByServer",
       [](const Mgo& m, const std::string& core) {
         return Outcome(GetOldUserLoginNumByServer(m, core, "2024-01-15", "1"));
       }},
      {"GetLoginNum", [](const Mgo& m, auto&) { return Outcome(GetLoginNum(m, Document{})); }},
      {"GetTodayNewCumulativeRecharge",
       [ids](const Mgo& m, auto&) {
         return Outcome(GetTodayNewCumulativeRecharge(m, ids, "2024-01-15", "1"));
       }},
      {"GetLtvStatistical",
       [ids](const Mgo& m, auto&) { return Outcome(GetLtvStatistical(m, "a", "b", ids, "")); }},
      // Cursors the jobs and views read.
      {"FindRegisterByServer",
       [](const Mgo& m, auto&) { return Outcome(FindRegisterByServer(m, 0, 9)); }},
      {"FindLoginByServer",
       [](const Mgo& m, auto&) { return Outcome(FindLoginByServer(m, 0, 9)); }},
      {"FindLiuCun", [](const Mgo& m, auto&) { return Outcome(FindLiuCun(m, Document{}, "1")); }},
      {"FindListByServer",
       [](const Mgo& m, auto&) { return Outcome(FindListByServer(m, Document{}, "1")); }},
      {"GetPayInfoTask",
       [](const Mgo& m, auto&) { return Outcome(GetPayInfoTask(m, Document{})); }},
      {"GetPayServerId",
       [](const Mgo& m, auto&) { return Outcome(GetPayServerId(m, Document{})); }},
      {"FindHour",
       [](const Mgo& m, auto&) {
         return Outcome(FindHour(m, Document{}, Page{10, 1, 0}));
       }},
      {"GetDataByTimeDesc",
       [](const Mgo& m, auto&) {
         return Outcome(GetDataByTimeDesc(m, Document{}, Page{10, 1, 0}));
       }},
      {"GetDataByServerTimeDesc2",
       [](const Mgo& m, auto&) {
         return Outcome(GetDataByServerTimeDesc2(m, Document{}, Page{10, 1, 0}, "1"));
       }},
      {"FindServerInfoList",
       [](const Mgo& m, auto&) { return Outcome(FindServerInfoList(m, Document{})); }},
      {"FindWhiteList",
       [](const Mgo& m, auto&) {
         return Outcome(FindWhiteList(m, Document{}, Page{10, 1, 0}));
       }},
      {"FindUser", [](const Mgo& m, auto&) { return Outcome(FindUser(m, Document{}, "1")); }},
      {"FindLV", [](const Mgo& m, auto&) { return Outcome(FindLV(m, "1")); }},
      // Counts of the record lists.
      {"GetListCount", [](const Mgo& m, auto&) { return Outcome(m.GetListCount(Document{})); }},
      {"GetListCountByServer",
       [](const Mgo& m, auto&) { return Outcome(m.GetListCountByServer(Document{}, "1")); }},
      {"GetListCountByServer2",
       [](const Mgo& m, auto&) { return Outcome(m.GetListCountByServer2(Document{}, "1")); }},
      {"FindOneBson", [](const Mgo& m, auto&) { return Outcome(m.FindOneBson(Document{})); },
       false},
  };
}

// Fixture for running every case against one handle and checking the result and what was printed.
class StoreFailures : public GameData {
 protected:
  // Every case must fail with a non-empty reason. A printed case must then put a first line
  // containing the error's first 20 characters, or all of an error shorter than that. A silent
  // case must print nothing.
  void ExpectEveryCaseFails(const Mgo& m, const std::string& core, const char* how) {
    for (const Case& c : Cases()) {
      // A new capture per case keeps one case's lines from being checked against the next case's
      // error.
      platform::log::Capture capture;
      Status st = c.run(m, core);
      EXPECT_FALSE(st.ok()) << c.name << " (" << how << ")";
      // A case that wrongly succeeded has no error to look for in the lines, so it is only
      // reported.
      if (st.ok()) continue;
      EXPECT_FALSE(st.error().empty()) << c.name << " (" << how << "): the failure says why";
      const auto lines = capture.Lines();
      if (!c.printed) {
        EXPECT_TRUE(lines.empty()) << c.name << " (" << how << ") is silent";
        continue;
      }
      ASSERT_FALSE(lines.empty()) << c.name << " (" << how << "): the failure is printed";
      EXPECT_NE(lines.front().find(st.error().substr(0, 20)), std::string::npos)
          << c.name << " (" << how << "): " << lines.front();
    }
  }
};

// The same refused name is passed as core, so the old-player counts also fail in their second
// database.
TEST_F(StoreFailures, NameTheClientRefuses) {
  ExpectEveryCaseFails(Mgo("bad/name", "logRegister", db().pool()), "bad/name", "bad name");
}

// A closed port with 200 ms timeouts makes server selection fail quickly instead of waiting out
// the driver's default.
TEST_F(StoreFailures, ServerThatDoesNotAnswer) {
  auto pool = platform::mongo::Pool::Create("mongodb://127.0.0.1:" + testing::ClosedPort() +
                                            "/?serverSelectionTimeoutMS=200&connectTimeoutMS=200");
  ASSERT_TRUE(pool.ok()) << pool.error();
  ExpectEveryCaseFails(Mgo(db().name(), "logRegister", pool.value()), db().name(), "closed port");
}

// On an empty database every case must succeed: zero counts and empty cursors, not failures. The
// capture keeps whatever the reads print out of the test output.
TEST_F(StoreFailures, TheSameReadsOnAnEmptyStoreAreZerosThatSucceed) {
  // The other side of the table: nothing stored is no failure.
  const Mgo m = Handle("logRegister");
  for (const Case& c : Cases()) {
    platform::log::Capture capture;
    Status st = c.run(m, db().name());
    EXPECT_TRUE(st.ok()) << c.name << ": " << st.error();
  }
}

}  // namespace
}  // namespace opsdesk::gamedao_test
