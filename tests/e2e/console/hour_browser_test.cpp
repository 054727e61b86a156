// The hourly page in Chromium (tests/e2e/browser/hour_page.js) against the binary, with a private
// MongoDB database holding the hourly figures the jobs write (all servers and game server "7",
// registered as 一区) and the registration and login records the page counts.
#include <gtest/gtest.h>

#include <string>

#include "e2e/console/browser_road.h"
#include "platform/mongo/document.h"
#include "platform/time/time.h"

namespace opsdesk::e2e {
namespace {

using platform::mongo::Document;
using platform::mongo::Value;

Document Figure(const char* creatday, int hour, int newuser) {
  return Document{{"creatday", creatday},
                  {"newuser", newuser},
                  {"hour", hour},
                  {"hourcount", 0},
                  {"logTime", ""}};
}

// A record at noon of the day, so that it stays in its day whatever the server's zone.
Document Entry(const char* member, const char* time, int uid, const char* account,
               const char* server, const char* day) {
  const int64_t ms = *platform::time::ParseDateTime(std::string(day) + " 12:00:00") * 1000;
  return Document{
      {member,
       Document{{"uid", uid}, {"openId", account}, {"serverId", server}, {time, Value(ms)}}}};
}

TEST(HourBrowser, TheChartAndTableShowTheStoredFigures) {
  BrowserRoad road("e2ehour");
  ASSERT_TRUE(road.Ready()) << road.LogTail();
  HttpAnswer saved =
      road.SaveServer({{"id", "1"}, {"name", "一区"}, {"serverId", "7"}, {"state", "1"}});
  ASSERT_NE(saved.body.find("添加成功"), std::string::npos) << saved.body;
  auto pool = road.mongo.pool();
  const std::string db = road.mongo.name();
  struct Seed {
    const char* collection;
    Document doc;
  } seeds[] = {
      {"hour", Figure("2024-03-01", 0, 3)},
      {"hour", Figure("2024-03-01", 5, 7)},
      {"hour", Figure("2024-03-02", 1, 4)},
      {"hour", Figure("2024-03-02", 23, 2)},
      {"hour_7", Figure("2024-03-01", 0, 1)},
      {"hour_login", Figure("2024-03-02", 10, 9)},
      {"logRegister", Entry("register", "registerTime", 1, "acc1", "7", "2024-03-01")},
      {"logRegister", Entry("register", "registerTime", 2, "acc1", "8", "2024-03-01")},
      {"logRegister", Entry("register", "registerTime", 3, "acc2", "8", "2024-03-01")},
      {"logLogin", Entry("loginTime", "loginTime", 9, "acc9", "8", "2024-03-02")},
  };
  for (const auto& s : seeds) ASSERT_TRUE(pool->InsertOne(db, s.collection, s.doc).ok());
  // Sixteen days of April, one figure each: the default number of days the page shows.
  for (int d = 1; d <= 16; ++d) {
    const std::string creatday = "2024-04-" + std::string(d < 10 ? "0" : "") + std::to_string(d);
    ASSERT_TRUE(pool->InsertOne(db, "hour", Figure(creatday.c_str(), 12, d)).ok());
  }

  ASSERT_EQ(road.Run("hour_page.js"), 0) << road.LogTail();
}

}  // namespace
}  // namespace opsdesk::e2e
