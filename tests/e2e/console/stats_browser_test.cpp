// The daily view, the recharge table and the payment flow in Chromium
// (tests/e2e/browser/stats_road.js) against the binary, on a private MongoDB database holding
// registrations and logins of two days at UTC+8, the nightly recharge figures of both days and five
// orders; and one game server (register record 1, game server id 1001) with its own figures of
// 2024-03-05: 3 payers of whom 1 new, 10 yuan, 7 players logged in, and no hourly record (so the
// rates over new players have no base).
#include <gtest/gtest.h>

#include <string>

#include "e2e/console/browser_road.h"
#include "library/mongo/gameinfo/gameinfo.h"
#include "library/mongo/gameinfo/records.h"
#include "library/mongo/mgo.h"
#include "library/mongo/util/record.h"

namespace opsdesk::e2e {
namespace {

using library::mongo::Mgo;
using platform::mongo::Document;
namespace gameinfo = library::mongo::gameinfo;

// Unix milliseconds of a wall-clock time at UTC+8 ("2024-03-01 10:00").
int64_t AtUtc8(int day, int hour) {
  const int64_t march_first_utc8 = 1709222400000;  // 2024-03-01 00:00 at UTC+8
  return march_first_utc8 + (day - 1) * 86400000LL + hour * 3600000LL;
}

TEST(StatsBrowser, ChartsDrawTheTablesFigures) {
  BrowserRoad road("e2estat");
  ASSERT_TRUE(road.Ready()) << road.LogTail();
  const std::string db = road.mongo.name();
  auto pool = road.mongo.pool();
  const Mgo reg(db, gameinfo::TableLogRegister, pool);
  const Mgo login(db, gameinfo::TableLogLogin, pool);
  const Mgo figures(db, gameinfo::TableStatisticalRecharge, pool);
  const Mgo orders(db, gameinfo::TablePay, pool);

  struct Event {
    int uid;
    const char* account;
    int day, hour;
  };
  for (const Event& e : {Event{2001, "a", 1, 10}, Event{2002, "b", 1, 11}, Event{2003, "c", 2, 9}})
    ASSERT_TRUE(
        reg.InsertOne(Document{{"register", Document{{"uid", e.uid},
                                                     {"openId", e.account},
                                                     {"serverId", "1"},
                                                     {"registerTime", AtUtc8(e.day, e.hour)}}}})
            .ok());
  for (const Event& e : {Event{2001, "a", 1, 12}, Event{2001, "a", 1, 13}, Event{2002, "b", 1, 14},
                         Event{1999, "z", 1, 15}, Event{2003, "c", 2, 10}})
    ASSERT_TRUE(
        login
            .InsertOne(Document{{"loginTime", Document{{"uid", e.uid},
                                                       {"openId", e.account},
                                                       {"serverId", "1"},
                                                       {"loginTime", AtUtc8(e.day, e.hour)}}}})
            .ok());

  auto figure = [&](const char* day, int64_t payers, double cents) {
    gameinfo::StatisticalRecharge s;
    s.Id = platform::mongo::ObjectId::Generate();
    s.CreatDay = day;
    s.RechargeNum = payers;
    s.RechargeAmount = cents;
    s.RechargeCount = payers;
    ASSERT_TRUE(figures.InsertRecord(s).ok());
  };
  figure("2024-03-01", 2, 1500);
  figure("2024-03-02", 1, 600);

  gameinfo::ServerInfo server;
  server.Id = 1;
  server.Name = "一服";
  server.ServerId = "1001";
  ASSERT_TRUE(Mgo(db, gameinfo::TableServer, pool).InsertRecord(server).ok());
  gameinfo::StatisticalRecharge own;
  own.Id = platform::mongo::ObjectId::Generate();
  own.CreatDay = "2024-03-05";
  own.RechargeNum = 3;
  own.RechargeCount = 4;
  own.RechargeAmount = 1000;
  own.NewRechargeNum = 1;
  own.NewRechargeCount = 1;
  own.NewRechargeAmount = 300;
  const std::string own_figures = std::string(gameinfo::TableStatisticalRecharge) + "_1001";
  ASSERT_TRUE(Mgo(db, own_figures, pool).InsertRecord(own).ok());
  // Noon at UTC+8 lies within that day in the zones the server may run in.
  for (int uid = 3001; uid <= 3007; ++uid) {
    const std::string account = "p" + std::to_string(uid);
    ASSERT_TRUE(login
                    .InsertOne(Document{{"loginTime", Document{{"uid", uid},
                                                               {"openId", account},
                                                               {"serverId", "1001"},
                                                               {"loginTime", AtUtc8(5, 12)}}}})
                    .ok());
  }

  // The last order was paid on the server of game server id 1001, the others on "1".
  struct Paid {
    const char* billno;
    int32_t uid, money, region;
  };
  for (const Paid& p :
       {Paid{"bill-1", 2001, 1000, 1}, Paid{"bill-2", 2002, 500, 1}, Paid{"bill-3", 2001, 600, 1},
        Paid{"bill-4", 2003, 5, 1}, Paid{"bill-5", 2003, 1999, 1001}}) {
    gameinfo::Pay o;
    o.Id = platform::mongo::ObjectId::Generate();  // later orders are newer
    o.Uid = p.uid;
    o.Region = p.region;
    o.Billno = p.billno;
    o.Money = p.money;
    o.Creattime = "2024-03-01 12:00:00";
    o.Status = 1;
    o.Handlestatus = 1;
    o.PayItem = "gem";
    ASSERT_TRUE(orders.InsertRecord(o).ok());
  }

  ASSERT_EQ(road.Run("stats_road.js"), 0) << road.LogTail();
}

}  // namespace
}  // namespace opsdesk::e2e
