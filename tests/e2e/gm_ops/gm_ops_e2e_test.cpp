// Chat bans (GM area and console), hero-comment bans, payments and recharge records on the real
// binary, against the GM test server: the exact command line of every command, the answer and the
// log for each way a game server can answer (accepted, refused, unresolvable address, closed port,
// no answer at all), the hero-comment deletion rules, a double payment, and recharge records.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <functional>
#include <future>
#include <string>
#include <vector>

#include "e2e/web_core/server_process.h"
#include "library/mongo/mgo.h"
#include "platform/json/writer.h"
#include "support/http_text.h"
#include "support/mongo_fixture.h"
#include "support/services.h"
#include "tools/gm_test_server.h"

namespace opsdesk::e2e {
namespace {

using namespace std::chrono_literals;
using library::mongo::Mgo;
using platform::json::Value;
using platform::mongo::Document;
using testing::ClosedPort;
using testing::FormBody;
using testing::GmReply;
using Fields = std::vector<std::pair<std::string, std::string>>;

class GmOps : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(gm_.Start().ok());
    Settings settings = ConsoleSettings(mongo_.name());
    server_ = std::make_unique<ServerProcess>(settings);
    ASSERT_TRUE(server_->Running()) << server_->Log();
    token_ = server_->SignIn();
    ASSERT_FALSE(token_.empty()) << server_->Log();
    // The register: one server that answers, one where nothing listens, one whose address does
    // not resolve.
    AddServer(1, "1001", "127.0.0.1", std::to_string(gm_.port()));
    AddServer(2, "1002", "127.0.0.1", ClosedPort());
    AddServer(3, "1003", "no-such-host.invalid", "7904");
  }
  void TearDown() override {
    // The per-server database of the recharge records lies beside the test's own.
    (void)mongo_.pool()->DropDatabase(mongo_.name() + "_1001");
  }

  Value Call(const std::string& path, const Fields& fields) {
    HttpAnswer a = server_->PostForm(path, FormBody(fields), token_);
    auto parsed = platform::json::Parse(a.body);
    EXPECT_TRUE(parsed.ok) << path << ": " << a.status << " " << a.body;
    return parsed.value;
  }
  std::string Env(const std::string& path, const Fields& fields) { return Env(Call(path, fields)); }
  static std::string Env(const Value& v) {
    return std::to_string(v["code"].get<int>()) + " " + v["msg"].get<std::string>() + " " +
           platform::json::Write(v["data"]);
  }
  void AddServer(int id, const std::string& server_id, const std::string& ip,
                 const std::string& port) {
    ASSERT_EQ(Env("/system/game/saveserver", {{"id", std::to_string(id)},
                                              {"name", "区服" + std::to_string(id)},
                                              {"serverId", server_id},
                                              {"state", "1"},
                                              {"gmip", ip},
                                              {"gmport", port}}),
              "0 添加成功 null");
  }
  Mgo Collection(const std::string& name) const { return Mgo(mongo_.name(), name, mongo_.pool()); }
  int64_t Count(const std::string& collection, const Document& filter = Document{}) const {
    return Collection(collection).CountDocuments(filter).value_or(0);
  }

  testing::MongoDatabase mongo_{"e2eg"};
  testing::GmTestServer gm_;
  std::unique_ptr<ServerProcess> server_;
  std::string token_;
};

// Every command, every way the game server answers: the answer, the line it received, the log.
TEST_F(GmOps, EveryCommandEveryOutcome) {
  struct Command {
    const char* word;        // the command word the GM test server scripts
    const char* path;        // the handler
    const char* server_key;  // the request value naming the server
    const char* servers[3];  // its value for the answering, the closed and the unresolvable one
    Fields values;           // the other values
    const char* line;        // what the game server receives
    const char* log;         // the log collection
    const char* accepted;    // the answers after the command
    const char* refused;
  };
  const Command commands[] = {
      {"silence",
       "/system/gm/setsilence",
       "serverid",
       {"1", "2", "3"},
       {{"userid", "10086"}, {"stype", "2"}},
       "silence 10086 2",
       "silence_log",
       "0 发送成功 null",
       "1 发送失败 null"},
      {"silence",
       "/system/game/setsilence",
       "serverId",
       {"1001", "1002", "1003"},
       {{"id", "10087"}, {"type", "3"}},
       "silence 10087 3",
       "silence_log",
       "0 修改成功 null",
       "1 修改失败 null"},
      {"silence_herocomment",
       "/system/gm/setsilenceherocomment",
       "serverId",
       {"1001", "1002", "1003"},
       {{"uid", "50003"}, {"stype", "2"}},
       "silence_herocomment 50003 2",
       "hero_comment_log",
       "0 操作成功 null",
       "1 操作失败 null"},
      {"pay",
       "/system/gm/pay",
       "serverid",
       {"1", "2", "3"},
       {{"userid", "10001"}, {"payid", "6"}},
       "pay 10001 6",
       "pay_log",
       "0 充值成功 null",
       "1 充值失败 null"},
  };
  enum Server { Answering, Closed, Unresolvable };
  struct Outcome {
    const char* name;
    Server server;
    GmReply reply;
    bool reaches;  // the game server gets the line, and the log is written
  };
  const Outcome outcomes[] = {
      {"accepted", Answering, GmReply::Code(0), true},
      {"refused", Answering, GmReply::Code(7), true},
      {"closed port", Closed, GmReply::Code(0), false},
      {"unresolvable", Unresolvable, GmReply::Code(0), false},
      {"no answer", Answering, GmReply::Stall(), true},
  };
  for (const auto& c : commands) {
    for (const auto& o : outcomes) {
      SCOPED_TRACE(std::string(c.path) + ", " + o.name);
      gm_.Clear();
      gm_.Script(c.word, o.reply);
      const int64_t logs = Count(c.log);
      Fields values = c.values;
      values.emplace_back(c.server_key, c.servers[o.server]);

      std::string answer = Env(c.path, values);
      if (o.server == Closed) {
        EXPECT_EQ(answer, "1 thrift打开服务器socket出错 null");
      } else if (o.server == Unresolvable) {
        EXPECT_EQ(answer, "1 thrift解析地址时出错 null");
      } else {
        EXPECT_EQ(answer, o.reply.kind == GmReply::Kind::Code && o.reply.code == 0 ? c.accepted
                                                                                   : c.refused);
      }
      EXPECT_EQ(gm_.Lines(),
                o.reaches ? std::vector<std::string>{c.line} : std::vector<std::string>{});
      EXPECT_EQ(Count(c.log), logs + (o.reaches ? 1 : 0));
      gm_.Script(c.word, GmReply::Code(0));
    }
  }

  // What the logs hold: the server as each writer names it, the values as sent or converted.
  EXPECT_EQ(Count("silence_log", Document{{"server_id", "1"}, {"uid", 10086}, {"stype", 2}}), 3);
  EXPECT_EQ(Count("silence_log", Document{{"server_id", "1001"}, {"uid", 10087}, {"stype", 3}}), 3);
  EXPECT_EQ(
      Count("hero_comment_log", Document{{"server_id", "1001"}, {"uid", "50003"}, {"stype", 2}}),
      3);
  EXPECT_EQ(Count("pay_log", Document{{"server_id", "1"},
                                      {"user_id", "10001"},
                                      {"pay_id", "6"},
                                      {"cmd", "pay"},
                                      {"gm_port", std::to_string(gm_.port())},
                                      {"update_user", "admin"}}),
            3);

  // The lists show them, oldest first on a page.
  Value bans = Call("/system/gm/getsilencelist", {{"page", "1"}, {"rows", "10"}});
  ASSERT_EQ(bans["data"]["total"], 6) << Env(bans);
  const Value& oldest = bans["data"]["rows"][0];
  EXPECT_EQ(platform::json::Write(oldest),
            R"({"uid":10086,"serverName":"区服1","stype":2,"cmd":"silence","updateuser":"admin",)"
            R"("updatetime":")" +
                oldest["updatetime"].get<std::string>() + R"("})");
  EXPECT_EQ(bans["data"]["rows"][5]["serverName"], "区服1");  // the console's ban, by server_id
  Value pays = Call("/system/gm/getpayloglist", {{"page", "1"}, {"rows", "2"}});
  EXPECT_EQ(pays["data"]["total"], 3);
  EXPECT_EQ(pays["data"]["rows"].size(), 2u);
  EXPECT_EQ(pays["data"]["rows"][0]["payid"], "6");
  Value comments = Call("/system/gm/herocommentloglist", {{"page", "1"}, {"rows", "10"}});
  EXPECT_EQ(comments["data"]["total"], 3);
  EXPECT_EQ(comments["data"]["rows"][0]["serverId"], "1001");

  // The console's path route: the last segment is the player; a query value "id" wins over it.
  gm_.Clear();
  HttpAnswer path_ban = server_->Get("/system/game/setsilence/10088?type=1&serverId=1001", token_);
  EXPECT_EQ(path_ban.status, 200);
  HttpAnswer query_wins =
      server_->Get("/system/game/setsilence/10088?type=1&serverId=1001&id=10089", token_);
  EXPECT_EQ(query_wins.status, 200);
  EXPECT_EQ(gm_.Lines(), (std::vector<std::string>{"silence 10088 1", "silence 10089 1"}));
}

// Comments go only when the game server accepted a ban of type "1", and only that server's
// comments of that player.
TEST_F(GmOps, HeroCommentDeletion) {
  Mgo comments = Collection("hero_comment");
  auto seed = [&] {
    ASSERT_TRUE(comments.DeleteAll(Document{}).ok());
    int n = 0;
    for (const auto& [server, uid] : std::vector<std::pair<std::string, std::string>>{
             {"1001", "50003"}, {"1001", "50003"}, {"1002", "50003"}, {"1001", "50009"}}) {
      ASSERT_TRUE(comments
                      .InsertOne(Document{{"_id", "c" + std::to_string(++n)},
                                          {"serverId", server},
                                          {"heroId", 12},
                                          {"uid", uid},
                                          {"uName", "玩家"},
                                          {"content", "评论"},
                                          {"likes", 3},
                                          {"time", int64_t{1700000000}}})
                      .ok());
    }
  };
  auto left = [&] {
    std::vector<std::string> out;
    auto docs = comments.FindAllDocs(Document{});
    EXPECT_TRUE(docs.ok());
    for (const auto& d : *docs) out.push_back(*d.Find("_id")->GetString());
    std::sort(out.begin(), out.end());
    return out;
  };
  struct Case {
    const char* stype;
    GmReply reply;
    const char* answer;
    std::vector<std::string> left;
  };
  const Case cases[] = {
      {"1", GmReply::Code(0), "0 操作成功 null", {"c3", "c4"}},
      {"1", GmReply::Code(3), "1 操作失败 null", {"c1", "c2", "c3", "c4"}},
      {"1", GmReply::Stall(), "1 操作失败 null", {"c1", "c2", "c3", "c4"}},
      {"2", GmReply::Code(0), "0 操作成功 null", {"c1", "c2", "c3", "c4"}},
      {"01", GmReply::Code(0), "0 操作成功 null", {"c1", "c2", "c3", "c4"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.stype) + " " + c.answer);
    seed();
    gm_.Script("silence_herocomment", c.reply);
    EXPECT_EQ(Env("/system/gm/setsilenceherocomment",
                  {{"serverId", "1001"}, {"uid", "50003"}, {"stype", c.stype}}),
              c.answer);
    EXPECT_EQ(left(), c.left);
  }
  EXPECT_EQ(Count("hero_comment_log"), 5);

  // The list filters by player and hero.
  seed();
  Value list = Call("/system/gm/herocommentlist", {{"uid", "50003"}, {"heroId", "12"}});
  EXPECT_EQ(list["data"]["total"], 3);
  EXPECT_EQ(Call("/system/gm/herocommentlist", {{"heroId", "13"}})["data"]["total"], 0);
}

// Two pays of the same server, player and pay id at once: the second is refused while the first
// is on its way, and the game server gets one line.
TEST_F(GmOps, DoublePayIsSentOnce) {
  gm_.Script("pay", GmReply::Stall());
  const Fields pay = {{"serverid", "1"}, {"userid", "10001"}, {"payid", "6"}};
  auto first = std::async(std::launch::async, [&] { return Env("/system/gm/pay", pay); });
  ASSERT_TRUE(gm_.WaitForCalls(1, 5s));
  // "01" names the same server.
  EXPECT_EQ(Env("/system/gm/pay", {{"serverid", "01"}, {"userid", "10001"}, {"payid", "6"}}),
            "-1 该数据正在发送中，请稍后再试 null");
  EXPECT_EQ(first.get(), "1 充值失败 null");
  EXPECT_EQ(gm_.Lines(), std::vector<std::string>{"pay 10001 6"});
  EXPECT_EQ(Count("pay_log"), 1);

  // Once the first is done the same payment can be sent again.
  gm_.Script("pay", GmReply::Code(0));
  EXPECT_EQ(Env("/system/gm/pay", pay), "0 充值成功 null");
  EXPECT_EQ(gm_.Lines().size(), 2u);
}

TEST_F(GmOps, RechargeRecords) {
  Mgo players(mongo_.name() + "_1001", "user", mongo_.pool());
  ASSERT_TRUE(
      players
          .InsertOne(Document{
              {"_id", 10001},
              {"playerManager",
               Document{{"nickName", "甲"},
                        {"rechargeInfo", Document{{"saveAmt", 12800},
                                                  {"soulCrystalAmt", 300},
                                                  {"monthSaveAmt", int64_t{0}},
                                                  {"smonthSaveAmt", 0},
                                                  {"isFirst", true},
                                                  {"isDayFirst", "0"},
                                                  {"createTime", int64_t{1700000000999}}}}}}})
          .ok());
  ASSERT_TRUE(players.InsertOne(Document{{"_id", 8}, {"playerManager", Document{}}}).ok());

  Value found = Call("/system/gm/getrechargeinfolist",
                     {{"serverid", "1001"}, {"userid", "10001"}, {"page", "3"}});
  EXPECT_EQ(found["code"], 0);
  EXPECT_EQ(found["msg"], "success");
  const Value& row = found["data"]["rows"][0];
  EXPECT_EQ(platform::json::Write(found["data"]["page"]), "3");
  EXPECT_EQ(found["data"]["total"], 0);
  EXPECT_EQ(found["data"]["records"], 0);
  EXPECT_EQ(platform::json::Write(row),
            R"({"createTime":")" + row["createTime"].get<std::string>() +
                R"(","isDayFirst":"0","isFirst":true,"monthSaveAmt":0,"saveAmt":12800,)"
                R"("servername":"1001","smonthSaveAmt":0,"soulCrystalAmt":300,"userid":"10001"})");

  // A player without a record: nulls and the epoch; "010" is player 8.
  Value empty = Call("/system/gm/getrechargeinfolist", {{"serverid", "1001"}, {"userid", "010"}});
  EXPECT_EQ(empty["data"]["rows"][0]["saveAmt"], nullptr) << Env(empty);
  EXPECT_EQ(empty["data"]["rows"][0]["userid"], "010");

  struct Case {
    Fields values;
    const char* answer;
  };
  const Case cases[] = {
      {{{"serverid", "1001"}, {"userid", "10002"}}, R"(-1 该用户不存在 "")"},
      {{{"serverid", "1009"}, {"userid", "10001"}}, R"(-1 该用户不存在 "")"},
      {{{"serverid", "10/01"}, {"userid", "10001"}}, R"(-1 服务器id不合法 "")"},
      {{{"serverid", "1.1"}, {"userid", "10001"}}, R"(-1 服务器id不合法 "")"},
      {{{"serverid", ""}, {"userid", "10001"}}, R"(-1 请选择服务器 "")"},
      {{{"serverid", "1001"}, {"userid", ""}}, R"(-1 请输入用户id "")"},
  };
  for (const auto& c : cases)
    EXPECT_EQ(Env("/system/gm/getrechargeinfolist", c.values), c.answer) << c.values[0].second;
}

}  // namespace
}  // namespace opsdesk::e2e
