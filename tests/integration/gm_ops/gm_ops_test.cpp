// Chat bans, hero comments, payments and recharge records through the router, on a private
// MongoDB database and an in-process GM test server: the checks before anything is sent, the
// conversions of what is sent and logged, the lists, and what a failing store does to each.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <ctime>
#include <string>
#include <utility>
#include <vector>

#include "app/api/game/action.h"
#include "app/api/gm/action.h"
#include "app/context/context.h"
#include "app/context/route.h"
#include "library/mongo/gm/gm.h"
#include "platform/config/config.h"
#include "platform/json/writer.h"
#include "platform/log/log.h"
#include "platform/web/router.h"
#include "support/http_text.h"
#include "support/mongo_fixture.h"
#include "support/pinned_zone.h"
#include "support/router_call.h"
#include "tools/gm_test_server.h"

namespace opsdesk {
namespace {

using library::mongo::Mgo;
using platform::json::Value;
using platform::mongo::Document;
using platform::mongo::ObjectId;
using testing::GmReply;
using Fields = std::vector<std::pair<std::string, std::string>>;
namespace gmlog = library::mongo::gm;

// Local times are those of a zone that is not UTC+8.
[[maybe_unused]] const auto* const kZone =
    ::testing::AddGlobalTestEnvironment(new testing::PinnedZone);

class GmOps : public testing::MongoTest {
 protected:
  void SetUp() override {
    auto config =
        platform::config::Parse("[db]\ncore = \"" + db().name() + "\"\nprefix = \"" + db().name() +
                                "_\"\n" + "[gm]\nconnect-timeout-ms = 2000\ntimeout-ms = 1000\n");
    ctx_ = app::MakeContext(*config, db().pool());
    auto system = router_.MakeGroup("/system");
    app::BindArea(system, "game", app::api::game::Action::Routes(), *ctx_);
    app::BindArea(system, "gm", app::api::gm::Action::Routes(), *ctx_);
    ASSERT_TRUE(gm_.Start().ok());
    // Register number 8 (game server id "s8") answers; 9 ("s9") has nobody listening.
    AddServer(8, "s8", std::to_string(gm_.port()));
    AddServer(9, "s9", testing::ClosedPort());
  }
  void TearDown() override { (void)db().pool()->DropDatabase(db().name() + "_s8"); }

  void AddServer(int64_t id, const std::string& server_id, const std::string& port) {
    library::mongo::gameinfo::ServerInfo s;
    s.Id = id;
    s.Name = "区服" + std::to_string(id);
    s.ServerId = server_id;
    s.GMIp = "127.0.0.1";
    s.GMPort = port;
    ASSERT_TRUE(ctx_->game.ModelServer.InsertRecord(s).ok());
  }

  Value Call(const std::string& path, const Fields& fields = {}) {
    return testing::CallRouter(router_, "POST", path, testing::FormBody(fields));
  }
  std::string Env(const std::string& path, const Fields& fields = {}) {
    return testing::EnvelopeText(Call(path, fields));
  }
  int64_t Count(const Mgo& m, const Document& filter = Document{}) {
    return m.CountDocuments(filter).value_or(0);
  }

  std::shared_ptr<app::Context> ctx_;  // outlives the router, whose routes point at it
  platform::web::Router router_;
  testing::GmTestServer gm_;
};

// Every check before a command goes out, in each handler's order: nothing is sent or logged.
TEST_F(GmOps, ChecksBeforeSending) {
  struct Case {
    const char* path;
    Fields values;
    const char* answer;
  };
  const Case cases[] = {
      // The GM area's chat ban.
      {"/system/gm/setsilence", {{"userid", "1"}, {"stype", "1"}}, R"(-1 请选择服务器 "")"},
      {"/system/gm/setsilence", {{"serverid", "8"}, {"stype", "1"}}, R"(-1 请输入用户id "")"},
      {"/system/gm/setsilence", {{"serverid", "8"}, {"userid", "1"}}, R"(-1 请选择禁言类型 "")"},
      {"/system/gm/setsilence",
       {{"serverid", "8"}, {"userid", "1 2"}, {"stype", ""}},
       R"(-1 用户id不能包含空格或控制字符 "")"},
      {"/system/gm/setsilence",
       {{"serverid", "8"}, {"userid", "1"}, {"stype", "1\x7f"}},
       R"(-1 禁言类型不能包含空格或控制字符 "")"},
      // The log keeps the player as a number: a text that is none would be logged as 0.
      {"/system/gm/setsilence",
       {{"serverid", "8"}, {"userid", "abc"}, {"stype", "1"}},
       R"(-1 用户id只能是数字 "")"},
      {"/system/gm/setsilence",
       {{"serverid", "8"}, {"userid", "1x"}, {"stype", "1"}},
       R"(-1 用户id只能是数字 "")"},
      {"/system/gm/setsilence",
       {{"serverid", "7"}, {"userid", "1"}, {"stype", "1"}},
       R"(-1 查询服务器信息出现异常，7 "")"},
      {"/system/gm/setsilence",
       {{"serverid", "abc"}, {"userid", "1"}, {"stype", "1"}},
       R"(-1 查询服务器信息出现异常，abc "")"},
      // The console's: only "undefined" before the tokens; the server by its game server id.
      {"/system/game/setsilence",
       {{"serverId", "undefined"}, {"id", "1"}, {"type", "1"}},
       R"(-1 请选择服务器后再试一下 "")"},
      {"/system/game/setsilence", {{"serverId", "s8"}, {"type", "1"}}, R"(-1 请输入用户id "")"},
      {"/system/game/setsilence",
       {{"serverId", "s8"}, {"id", "abc"}, {"type", "1"}},
       R"(-1 用户id只能是数字 "")"},
      {"/system/game/setsilence",
       {{"serverId", "s8"}, {"id", "1"}, {"type", "a b"}},
       R"(-1 禁言类型不能包含空格或控制字符 "")"},
      {"/system/game/setsilence",
       {{"serverId", "8"}, {"id", "1"}, {"type", "1"}},
       R"(-1 查询服务器信息出现异常，8 "")"},
      {"/system/game/setsilence",
       {{"serverId", ""}, {"id", "1"}, {"type", "1"}},
       R"(-1 查询服务器信息出现异常， "")"},
      // Hero comments: the server by its game server id.
      {"/system/gm/setsilenceherocomment", {{"uid", "1"}, {"stype", "1"}}, R"(-1 请选择服务器 "")"},
      {"/system/gm/setsilenceherocomment",
       {{"serverId", "s8"}, {"stype", "1"}},
       R"(-1 请输入用户id "")"},
      {"/system/gm/setsilenceherocomment",
       {{"serverId", "s8"}, {"uid", "1"}},
       R"(-1 请选择禁言类型 "")"},
      {"/system/gm/setsilenceherocomment",
       {{"serverId", "s8"}, {"uid", "\t1"}, {"stype", "1"}},
       R"(-1 用户id不能包含空格或控制字符 "")"},
      {"/system/gm/setsilenceherocomment",
       {{"serverId", "8"}, {"uid", "1"}, {"stype", "1"}},
       R"(-1 查询服务器信息出现异常，8 "")"},
      // Payments.
      {"/system/gm/pay", {{"userid", "1"}, {"payid", "6"}}, R"(-1 请选择服务器 "")"},
      {"/system/gm/pay", {{"serverid", "8"}, {"payid", "6"}}, R"(-1 请输入userid "")"},
      {"/system/gm/pay", {{"serverid", "8"}, {"userid", "1"}}, R"(-1 请输入payid "")"},
      {"/system/gm/pay",
       {{"serverid", "8"}, {"userid", "1"}, {"payid", "6 7"}},
       R"(-1 payid不能包含空格或控制字符 "")"},
      {"/system/gm/pay",
       {{"serverid", "8"}, {"userid", "1\n"}, {"payid", "6"}},
       R"(-1 userid不能包含空格或控制字符 "")"},
      {"/system/gm/pay",
       {{"serverid", "0x9"}, {"userid", "1"}, {"payid", "6"}},
       R"(1 thrift打开服务器socket出错 null)"},  // 0x9 is server 9, where nobody listens
      {"/system/gm/pay",
       {{"serverid", "1"}, {"userid", "1"}, {"payid", "6"}},
       R"(-1 查询服务器信息出现异常，1 "")"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(Env(c.path, c.values), c.answer) << c.path << " " << c.values.back().second;
  }
  EXPECT_TRUE(gm_.Lines().empty());
  for (const Mgo* m :
       {&ctx_->gm.ModelSilence, &ctx_->gm.ModelHeroCommentLog, &ctx_->gm.ModelPayLog})
    EXPECT_EQ(Count(*m), 0) << m->collection();
}

// A JSON Boolean, object or array where a handler reads a text or a number is a bad value,
// answered as a failed input check naming it, before anything is looked up, sent or stored; the
// values that carry an object (such as "searchData") and plain texts and numbers go on.
TEST_F(GmOps, ValuesThatAreNoTextsOrNumbersAreRefused) {
  struct Case {
    const char* path;
    const char* body;
    const char* answer;
  };
  const Case cases[] = {
      {"/system/game/setsilence", R"({"serverId":"s8","id":true,"type":true})",
       R"(-1 参数id的值只能是文本或数字 "")"},
      {"/system/game/setsilence", R"({"serverId":"s8","id":"1","type":[1]})",
       R"(-1 参数type的值只能是文本或数字 "")"},
      {"/system/gm/setsilence", R"({"serverid":"8","userid":{"a":1},"stype":"1"})",
       R"(-1 参数userid的值只能是文本或数字 "")"},
      {"/system/gm/pay", R"({"serverid":[8],"userid":"1","payid":"6"})",
       R"(-1 参数serverid的值只能是文本或数字 "")"},
      {"/system/gm/setsilenceherocomment", R"({"serverId":"s8","uid":false,"stype":"1"})",
       R"(-1 参数uid的值只能是文本或数字 "")"},
      {"/system/gm/getpayloglist", R"({"page":true,"rows":10})",
       R"(-1 参数page的值只能是文本或数字 "")"},
      {"/system/game/delnoticeinfo", R"({"id":true})", R"(-1 参数id的值只能是文本或数字 "")"},
      {"/system/game/delserver", R"({"id":[1]})", R"(-1 参数id的值只能是文本或数字 "")"},
      {"/system/game/delwhitelist", R"({"id":{"$ne":""}})", R"(-1 参数id的值只能是文本或数字 "")"},
      // The player lookup reads its player from form fields, and checks every value all the same.
      {"/system/game/playerinfo", R"({"uid":{"$ne":null}})",
       R"(-1 参数uid的值只能是文本或数字 "")"},
      {"/system/game/playerinfo", R"({"openid":["a"]})", R"(-1 参数openid的值只能是文本或数字 "")"},
      // Numbers and null are read as before: 8 is the server, a null type is none.
      {"/system/gm/setsilence", R"({"serverid":8,"userid":1,"stype":null})",
       R"(-1 请选择禁言类型 "")"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(testing::EnvelopeText(
                  testing::CallRouter(router_, "POST", c.path, c.body, "application/json")),
              c.answer)
        << c.path << " " << c.body;
  }
  EXPECT_TRUE(gm_.Lines().empty());
  for (const Mgo* m :
       {&ctx_->gm.ModelSilence, &ctx_->gm.ModelHeroCommentLog, &ctx_->gm.ModelPayLog})
    EXPECT_EQ(Count(*m), 0) << m->collection();
  // A bracketed key of a form is an object too.
  EXPECT_EQ(Env("/system/game/playerinfo", {{"uid[$ne]", "1"}}),
            R"(-1 参数uid的值只能是文本或数字 "")");
  // A value that carries an object is read as one.
  auto page = Call("/system/game/getrechargestatisticslist",
                   {{"searchData[0]", "2024-01-01"}, {"searchData[1]", "2024-01-02"}});
  EXPECT_NE(page["code"], -1) << platform::json::Write(page);
}

// The lines carry the texts as received; the logs hold the lenient integers, 32-bit when they fit,
// the stamp always 64-bit.
TEST_F(GmOps, WhatIsSentAndWhatIsLogged) {
  platform::log::Capture out;
  EXPECT_EQ(Env("/system/gm/setsilence", {{"serverid", "010"}, {"userid", "0x10"}, {"stype", "2"}}),
            "0 发送成功 null");
  EXPECT_EQ(Env("/system/game/setsilence", {{"serverId", "s8"}, {"id", "0123"}, {"type", "0x1F"}}),
            "0 修改成功 null");
  EXPECT_EQ(Env("/system/gm/setsilenceherocomment",
                {{"serverId", "s8"}, {"uid", "0123"}, {"stype", "07"}}),
            "0 操作成功 null");
  EXPECT_EQ(gm_.Lines(), (std::vector<std::string>{"silence 0x10 2", "silence 0123 0x1F",
                                                   "silence_herocomment 0123 07"}));

  struct Case {
    const Mgo* m;
    Document filter;
  };
  const Case cases[] = {
      {&ctx_->gm.ModelSilence,
       Document{{"server_id", "010"}, {"server_name", "区服8"}, {"uid", 16}, {"stype", 2}}},
      {&ctx_->gm.ModelSilence,
       Document{{"server_id", "s8"}, {"uid", 83}, {"stype", 31}, {"cmd", "silence"}}},
      {&ctx_->gm.ModelSilence, Document{{"uid", Document{{"$type", "int"}}},
                                        {"stype", Document{{"$type", "int"}}},
                                        {"update_time", Document{{"$type", "long"}}}}},
      {&ctx_->gm.ModelHeroCommentLog, Document{{"server_id", "s8"},
                                               {"server_name", "区服8"},
                                               {"uid", "0123"},
                                               {"stype", 7},
                                               {"cmd", "silence_herocomment"},
                                               {"update_time", Document{{"$type", "long"}}}}},
  };
  for (const auto& c : cases) EXPECT_GE(Count(*c.m, c.filter), 1) << c.filter.ToJsonText();
  EXPECT_EQ(Count(ctx_->gm.ModelSilence), 2);

  // The diagnostic line before a ban names the address, the word, the empty player and the
  // arguments.
  const std::string printed = out.Text();
  EXPECT_NE(printed.find("{127.0.0.1 " + std::to_string(gm_.port()) + " silence  0x10 2}\n"),
            std::string::npos)
      << printed;
}

// A payment line, its log and the printed line; the list pages from the newest.
TEST_F(GmOps, PayLogAndList) {
  platform::log::Capture out;
  EXPECT_EQ(Env("/system/gm/pay", {{"serverid", "010"}, {"userid", "10001"}, {"payid", "6"}}),
            "0 充值成功 null");
  EXPECT_EQ(gm_.Lines(), std::vector<std::string>{"pay 10001 6"});
  EXPECT_EQ(Count(ctx_->gm.ModelPayLog, Document{{"user_id", "10001"},
                                                 {"pay_id", "6"},
                                                 {"server_id", "010"},
                                                 {"server_name", "区服8"},
                                                 {"cmd", "pay"},
                                                 {"gm_ip", "127.0.0.1"},
                                                 {"gm_port", std::to_string(gm_.port())},
                                                 {"update_user", ""}}),
            1);
  // The sender's line, then the payment's own: player, server as sent, its name and address, pay
  // id, word, operator (none here) and the time.
  const std::vector<std::string> printed = out.Lines();
  ASSERT_EQ(printed.size(), 3u) << out.Text();
  EXPECT_EQ(printed[0], "cmd pay 10001 6");
  EXPECT_EQ(
      printed[2].rfind("10001 010 区服8 127.0.0.1 " + std::to_string(gm_.port()) + " 6 pay  ", 0),
      0u)
      << printed[2];

  // 25 logs: page 2 of 10 holds the 11th to 20th newest, the oldest of them first.
  ASSERT_TRUE(ctx_->gm.ModelPayLog.DeleteAll(Document{}).ok());
  for (int i = 1; i <= 25; ++i) {
    gmlog::PayLog log;
    log.Id = ObjectId::Generate();
    log.PayId = std::to_string(i);
    log.UpdateTime = 0;
    ASSERT_TRUE(ctx_->gm.ModelPayLog.InsertRecord(log).ok());
  }
  Value page = Call("/system/gm/getpayloglist", {{"page", "2"}, {"rows", "10"}})["data"];
  ASSERT_EQ(page["rows"].size(), 10u);
  EXPECT_EQ(page["rows"][0]["payid"], "6");
  EXPECT_EQ(page["rows"][9]["payid"], "15");
  EXPECT_EQ(page["total"], 25);
  EXPECT_EQ(page["current"], 2);
  EXPECT_EQ(platform::json::Write(page["rows"][0]),
            R"({"servername":"","userid":"","payid":"6","cmd":"","updateuser":"",)"
            R"("updatetime":"1969-12-31 19:00:00"})");
}

// The hero-comment list: filters of their own types, the time as local time, rows not printed;
// the ban list likewise. The chat-ban list prints its rows.
TEST_F(GmOps, HeroCommentLists) {
  const Mgo& comments = ctx_->gm.ModelHeroComment;
  const std::vector<Document> docs = {
      Document{{"_id", "a"},
               {"serverId", "s8"},
               {"heroId", 12},
               {"uid", "1001"},
               {"uName", "甲"},
               {"content", "好"},
               {"likes", 3},
               {"time", int64_t{0}}},
      Document{{"_id", "b"},
               {"serverId", "s8"},
               {"heroId", 13},
               {"uid", "1001"},
               {"uName", "甲"},
               {"content", "坏"},
               {"likes", 0},
               {"time", int64_t{1700000000}}},
      Document{{"_id", "c"},
               {"serverId", "s9"},
               {"heroId", 12},
               {"uid", 1001},
               {"uName", "乙"},
               {"content", "数"},
               {"likes", 1},
               {"time", int64_t{1}}},
  };
  for (const auto& d : docs) ASSERT_TRUE(comments.InsertOne(d).ok());

  platform::log::Capture out;
  struct Case {
    Fields values;
    int64_t total;
  };
  const Case cases[] = {
      {{}, 3},
      {{{"heroId", "12"}}, 2},
      {{{"heroId", "014"}}, 2},  // octal 12
      {{{"heroId", "x"}}, 0},    // hero 0
      {{{"uid", "1001"}}, 2},    // a comment whose uid is stored as a number is not found
  };
  for (const auto& c : cases) {
    EXPECT_EQ(Call("/system/gm/herocommentlist", c.values)["data"]["total"], c.total)
        << (c.values.empty() ? "" : c.values[0].second);
  }
  Value one = Call("/system/gm/herocommentlist", {{"uid", "1001"}, {"heroId", "12"}});
  ASSERT_EQ(one["data"]["total"], 1);
  EXPECT_EQ(platform::json::Write(one["data"]["rows"][0]),
            R"({"serverId":"s8","heroId":12,"uid":"1001","uName":"甲","content":"好","likes":3,)"
            R"("time":"1969-12-31 19:00:00"})");

  EXPECT_EQ(Env("/system/gm/setsilenceherocomment",
                {{"serverId", "s8"}, {"uid", "1002"}, {"stype", "3"}}),
            "0 操作成功 null");
  Value logs = Call("/system/gm/herocommentloglist", {{"page", "1"}, {"rows", "10"}});
  ASSERT_EQ(logs["data"]["rows"].size(), 1u);
  const Value& row = logs["data"]["rows"][0];
  EXPECT_EQ(platform::json::Write(row),
            R"({"uid":"1002","serverId":"s8","serverName":"区服8","type":3,)"
            R"("cmd":"silence_herocomment","updateuser":"","updatetime":")" +
                row["updatetime"].get<std::string>() + R"("})");
  EXPECT_EQ(out.Text().find(R"("uName":"甲")"), std::string::npos);
  EXPECT_EQ(out.Text().find(R"("type":3)"), std::string::npos);

  EXPECT_EQ(Env("/system/gm/setsilence", {{"serverid", "8"}, {"userid", "5"}, {"stype", "1"}}),
            "0 发送成功 null");
  Value bans = Call("/system/gm/getsilencelist", {{"page", "1"}, {"rows", "10"}});
  ASSERT_EQ(bans["data"]["rows"].size(), 1u);
  EXPECT_NE(out.Text().find(platform::json::Write(bans["data"]["rows"])), std::string::npos);
}

// A log the store refuses after the command went out: the answer stays that of the command, and
// one ERROR line names the command.
TEST_F(GmOps, UnstoredLogLeavesAnErrorLine) {
  ctx_->gm.ModelSilence = Mgo("bad/name", gmlog::TableSilence, db().pool());
  ctx_->gm.ModelHeroCommentLog = Mgo("bad/name", gmlog::TableHeroCommentLog, db().pool());
  ctx_->gm.ModelPayLog = Mgo("bad/name", gmlog::TablePayLog, db().pool());
  struct Case {
    const char* path;
    Fields values;
    const char* answer;
    std::string error;  // the start of the ERROR line's message
  };
  const std::string to = "\" went to 127.0.0.1:" + std::to_string(gm_.port());
  const Case cases[] = {
      {"/system/gm/setsilence",
       {{"serverid", "8"}, {"userid", "1"}, {"stype", "2"}},
       "0 发送成功 null",
       "silence_log: the command \"silence 1 2" + to},
      {"/system/game/setsilence",
       {{"serverId", "s8"}, {"id", "3"}, {"type", "4"}},
       "0 修改成功 null",
       "silence_log: the command \"silence 3 4" + to},
      {"/system/gm/setsilenceherocomment",
       {{"serverId", "s8"}, {"uid", "5"}, {"stype", "1"}},
       "0 操作成功 null",
       "hero_comment_log: the command \"silence_herocomment 5 1" + to},
      {"/system/gm/pay",
       {{"serverid", "8"}, {"userid", "6"}, {"payid", "7"}},
       "0 充值成功 null",
       "pay_log: the command \"pay 6 7" + to},
  };
  for (const auto& c : cases) {
    platform::log::Capture out;
    EXPECT_EQ(Env(c.path, c.values), c.answer) << c.path;
    bool found = false;
    for (const auto& line : out.Lines()) {
      if (line.find("[ERROR] " + c.error + " but its log was not stored: ") != std::string::npos)
        found = true;
    }
    EXPECT_TRUE(found) << c.path << "\n" << out.Text();
  }
  EXPECT_EQ(gm_.Lines().size(), 4u);
}

// A store that cannot be read: every list, and the recharge record, answer the failure.
TEST_F(GmOps, FailedReads) {
  ctx_->gm.ModelSilence = Mgo("bad/name", gmlog::TableSilence, db().pool());
  ctx_->gm.ModelHeroComment = Mgo("bad/name", gmlog::TableHeroComment, db().pool());
  ctx_->gm.ModelHeroCommentLog = Mgo("bad/name", gmlog::TableHeroCommentLog, db().pool());
  ctx_->gm.ModelPayLog = Mgo("bad/name", gmlog::TablePayLog, db().pool());
  platform::mongo::PoolOptions options;
  options.connect_timeout = std::chrono::milliseconds(300);
  options.server_selection_timeout = std::chrono::milliseconds(300);
  auto nowhere =
      platform::mongo::Pool::Create("mongodb://127.0.0.1:" + testing::ClosedPort() + "/", options);
  ASSERT_TRUE(nowhere.ok());
  ctx_->gm.ModelRechargeInfo = Mgo(db().name() + "_", gmlog::TableRechargeInfo, nowhere.value());
  for (const char* path : {"/system/gm/getsilencelist", "/system/gm/herocommentlist",
                           "/system/gm/herocommentloglist", "/system/gm/getpayloglist"}) {
    EXPECT_EQ(Env(path, {{"page", "1"}, {"rows", "10"}}), "1 查询失败 null") << path;
  }
  platform::log::Capture out;
  EXPECT_EQ(Env("/system/gm/getrechargeinfolist", {{"serverid", "s8"}, {"userid", "1"}}),
            "1 查询失败 null");
  EXPECT_NE(out.Text().find("err================== "), std::string::npos);
}

// The recharge record: values as stored, the creation time cut to its second, the page echoed.
TEST_F(GmOps, RechargeRecord) {
  Mgo players = ctx_->gm.ModelRechargeInfo.ServerDatabase("s8");
  ASSERT_TRUE(players
                  .InsertOne(Document{
                      {"_id", 8},
                      {"playerManager",
                       Document{{"rechargeInfo", Document{{"saveAmt", 1.5},
                                                          {"isFirst", Document{{"b", 1}, {"a", 2}}},
                                                          {"createTime", int64_t{86400999}}}}}}})
                  .ok());
  ASSERT_TRUE(players.InsertOne(Document{{"_id", 9}, {"playerManager", "none"}}).ok());
  struct Case {
    Fields values;
    std::string answer;
  };
  const Case cases[] = {
      {{{"serverid", "s8"}, {"userid", "010"}, {"page", "3"}},
       R"(0 success {"page":3,"records":0,"rows":[{"createTime":"1970-01-01 19:00:00",)"
       R"("isDayFirst":null,"isFirst":{"a":2,"b":1},"monthSaveAmt":null,"saveAmt":1.5,)"
       R"("servername":"s8","smonthSaveAmt":null,"soulCrystalAmt":null,"userid":"010"}],"total":0})"},
      {{{"serverid", "s8"}, {"userid", "9"}},
       R"(0 success {"page":0,"records":0,"rows":[{"createTime":"1969-12-31 19:00:00",)"
       R"("isDayFirst":null,"isFirst":null,"monthSaveAmt":null,"saveAmt":null,)"
       R"("servername":"s8","smonthSaveAmt":null,"soulCrystalAmt":null,"userid":"9"}],"total":0})"},
      {{{"serverid", "s8"}, {"userid", "abc"}}, R"(-1 该用户不存在 "")"},
      {{{"serverid", "s7"}, {"userid", "8"}}, R"(-1 该用户不存在 "")"},
      {{{"serverid", "s8/x"}, {"userid", "8"}}, R"(-1 服务器id不合法 "")"},
      {{{"serverid", "s\"8"}, {"userid", "8"}}, R"(-1 服务器id不合法 "")"},
      {{{"userid", "8"}}, R"(-1 请选择服务器 "")"},
      {{{"serverid", "s8"}}, R"(-1 请输入用户id "")"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(Env("/system/gm/getrechargeinfolist", c.values), c.answer)
        << c.values[0].second << " " << c.values.back().second;
  }
}

}  // namespace
}  // namespace opsdesk
