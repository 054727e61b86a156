// The ban and payment pages in Chromium (tests/e2e/browser/gm_ops_road.js) against the binary, with
// a private MongoDB database holding hero comments and a player, and the GM test server; afterwards
// the command lines the game server received and what the store holds are checked here.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <string>
#include <tuple>
#include <vector>

#include "e2e/web_core/server_process.h"
#include "library/mongo/mgo.h"
#include "support/mongo_fixture.h"
#include "support/services.h"
#include "tools/gm_test_server.h"

namespace opsdesk::e2e {
namespace {

using library::mongo::Mgo;
using platform::mongo::Document;

TEST(GmOpsBrowser, BansPaymentsAndRechargeThroughThePages) {
  testing::MongoDatabase mongo("e2ebg");
  testing::GmTestServer gm;
  ASSERT_TRUE(gm.Start().ok());
  // The player's own database on game server "1001", dropped with the test.
  const std::string players_db = mongo.name() + "_1001";
  struct Drop {
    const testing::MongoDatabase& m;
    std::string name;
    ~Drop() { (void)m.pool()->DropDatabase(name); }
  } drop{mongo, players_db};

  Mgo comments(mongo.name(), "hero_comment", mongo.pool());
  int n = 0;
  for (const auto& [server, uid, text] :
       std::vector<std::tuple<std::string, std::string, std::string>>{
           {"1001", "50003", "一区的评论甲"},
           {"1001", "50003", "一区的评论乙"},
           {"1002", "50003", "二区的评论"},
           {"1001", "50009", "别人的评论"}}) {
    ASSERT_TRUE(comments
                    .InsertOne(Document{{"_id", "c" + std::to_string(++n)},
                                        {"serverId", server},
                                        {"heroId", 12},
                                        {"uid", uid},
                                        {"uName", "玩家" + uid},
                                        {"content", text},
                                        {"likes", n},
                                        {"time", int64_t{1700000000} + n}})
                    .ok());
  }
  Mgo players(players_db, "user", mongo.pool());
  ASSERT_TRUE(
      players
          .InsertOne(Document{
              {"_id", 50006},
              {"playerManager",
               Document{{"rechargeInfo", Document{{"saveAmt", 12800},
                                                  {"soulCrystalAmt", 300},
                                                  {"monthSaveAmt", 0},
                                                  {"smonthSaveAmt", 0},
                                                  {"isFirst", 1},
                                                  {"isDayFirst", 0},
                                                  {"createTime", int64_t{1700000000000}}}}}}})
          .ok());

  Settings settings = ConsoleSettings(mongo.name());
  ServerProcess server(settings);
  ASSERT_TRUE(server.Running()) << server.Log();

  const int rc = RunConsoleRoad(server, "gm_ops_road.js", gm.port());
  ASSERT_EQ(rc, 0) << server.Log().substr(server.Log().size() > 6000 ? server.Log().size() - 6000
                                                                     : 0);

  // Each confirmed command once (the payment's button was pressed twice), the cancelled and the
  // refused ones not at all.
  EXPECT_EQ(gm.Lines(), (std::vector<std::string>{"silence 50001 2", "silence 50002 1",
                                                  "silence_herocomment 50003 1", "pay 50004 6"}));

  auto ids = [&](const Mgo& m) {
    std::vector<std::string> out;
    auto docs = m.FindAllDocs(Document{});
    EXPECT_TRUE(docs.ok());
    for (const auto& d : *docs) out.push_back(*d.Find("_id")->GetString());
    std::sort(out.begin(), out.end());
    return out;
  };
  // The player's comments on "1001" are gone; those on "1002" and another player's stay.
  EXPECT_EQ(ids(comments), (std::vector<std::string>{"c3", "c4"}));
  EXPECT_EQ(Mgo(mongo.name(), "silence_log", mongo.pool()).CountDocuments(Document{}).value_or(0),
            2);
  EXPECT_EQ(
      Mgo(mongo.name(), "hero_comment_log", mongo.pool()).CountDocuments(Document{}).value_or(0),
      1);
  EXPECT_EQ(Mgo(mongo.name(), "pay_log", mongo.pool())
                .CountDocuments(Document{{"user_id", "50004"}, {"pay_id", "6"}})
                .value_or(0),
            1);
}

}  // namespace
}  // namespace opsdesk::e2e
