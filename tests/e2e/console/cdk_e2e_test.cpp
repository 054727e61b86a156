// Gift codes on the real binary: order batches and codes from the GM test server, seed the codes
// the game would file, download them through both routes (whole, by range, with the token as a
// request value), and see that no download file stays behind; then the orders' failures.
#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include "e2e/web_core/server_process.h"
#include "platform/json/writer.h"
#include "platform/mongo/document.h"
#include "support/http_text.h"
#include "support/mongo_fixture.h"
#include "support/services.h"
#include "tools/gm_test_server.h"

namespace opsdesk::e2e {
namespace {

namespace fs = std::filesystem;
using platform::json::Value;
using platform::mongo::Document;
using testing::FormBody;
using testing::GmReply;

constexpr const char* kBom = "\xEF\xBB\xBF";

std::string DbSettings(const std::string& core) {
  return "[db]\ncore = \"" + core + "\"\nlogin = \"" + core + "\"\nprefix = \"" + core + "_\"\n" +
         "[gm]\nconnect-timeout-ms = 2000\ntimeout-ms = 1500\n";
}

// The download files of every server process started from the repository root.
fs::path DownloadDir() { return fs::path(testing::RepoRoot()) / "cdk-download"; }

std::vector<std::string> DownloadFiles() {
  std::vector<std::string> out;
  std::error_code ec;
  for (const auto& e : fs::directory_iterator(DownloadDir(), ec)) out.push_back(e.path().string());
  return out;
}

// The value of "token" as it stands in a query string.
std::string TokenQuery(const std::string& token) { return FormBody({{"token", token}}); }

class Console {
 public:
  Console(const ServerProcess& server, std::string token)
      : server_(server), token_(std::move(token)) {}
  Value Call(const std::string& path,
             const std::vector<std::pair<std::string, std::string>>& fields) const {
    HttpAnswer a = server_.PostForm(path, FormBody(fields), token_);
    auto parsed = platform::json::Parse(a.body);
    EXPECT_TRUE(parsed.ok) << path << ": " << a.status << " " << a.body;
    return parsed.value;
  }
  // "code msg data" of an envelope.
  std::string Env(const std::string& path,
                  const std::vector<std::pair<std::string, std::string>>& fields) const {
    Value v = Call(path, fields);
    return std::to_string(v["code"].get<int>()) + " " + v["msg"].get<std::string>() + " " +
           platform::json::Write(v["data"]);
  }
  const std::string& token() const { return token_; }

 private:
  const ServerProcess& server_;
  std::string token_;
};

std::vector<std::pair<std::string, std::string>> Batch(const std::string& channel) {
  return {{"ctype", "1"},
          {"reward", "1001#10"},
          {"title", "兑换奖励"},
          {"contetnt", "请查收"},
          {"channelname", channel}};
}

TEST(CdkRoad, BatchesCodesAndDownloads) {
  testing::MongoDatabase mongo("e2ecdk");
  testing::GmTestServer gm;
  ASSERT_TRUE(gm.Start().ok());
  // A file that a process which ended without cleaning up left behind.
  fs::create_directories(DownloadDir());
  const fs::path leftover = DownloadDir() / "CDK_1_left0.txt";
  std::ofstream(leftover) << "stale";

  Settings settings;
  settings.extra = DbSettings(mongo.name());
  // Eight downloads of one operator at once on four workers: what is tested is their files, not
  // one operator's share of the gates.
  settings.server = "operator-share = 100\n";
  ServerProcess server(settings);
  ASSERT_TRUE(server.Running()) << server.Log();
  EXPECT_FALSE(fs::exists(leftover)) << "left by an earlier run, removed at start";
  Console console(server, server.SignIn());
  ASSERT_FALSE(console.token().empty()) << server.Log();

  ASSERT_EQ(console.Env("/system/game/saveserver", {{"id", "1"},
                                                    {"name", "一区"},
                                                    {"serverId", "1001"},
                                                    {"state", "1"},
                                                    {"gmip", "127.0.0.1"},
                                                    {"gmport", std::to_string(gm.port())}}),
            "0 添加成功 null");
  // Batch definitions as the game files them: two of channel ABC, the newer one (id 7) last.
  auto pool = mongo.pool();
  for (const auto& doc : {Document{{"_id", 3}, {"goods_channel", "ABC"}},
                          Document{{"_id", 9}, {"goods_channel", "XYZ"}},
                          Document{{"_id", 7}, {"goods_channel", "ABC"}}})
    ASSERT_TRUE(pool->InsertOne(mongo.name(), "cdk_add_info", doc).ok());

  // ---- input checks: refused before anything is sent ----
  struct Check {
    std::vector<std::pair<std::string, std::string>> fields;
    std::string want;
  } checks[] = {
      {{}, R"(-1 请选择类型 "")"},
      {{{"reward", "r"}}, R"(-1 请选择类型 "")"},
      {{{"ctype", "1"}}, R"(-1 请输入奖励 "")"},
      {{{"ctype", "1"}, {"reward", "r"}}, R"(-1 请输入邮件标题 "")"},
      {{{"ctype", "1"}, {"reward", "r"}, {"title", "t"}}, R"(-1 请输入邮件内容 "")"},
      {{{"ctype", "1"}, {"reward", "r"}, {"title", "t"}, {"contetnt", "c"}},
       R"(-1 请输入CDK标识 "")"},
      {Batch("AB"), R"(-1 长度只允许为3个字符 "")"},
      {Batch("ABCD"), R"(-1 长度只允许为3个字符 "")"},
      {Batch("一二三"), R"(-1 长度只允许为3个字符 "")"},
      {{{"ctype", "1"},
        {"reward", "r"},
        {"title", "two words"},
        {"contetnt", "c"},
        {"channelname", "ABC"}},
       R"(-1 邮件标题不能包含空格或控制字符 "")"},
  };
  for (const auto& c : checks) EXPECT_EQ(console.Env("/system/gm/creatcdk", c.fields), c.want);
  EXPECT_EQ(console.Env("/system/gm/creatcdkcode", {}), R"(-1 请选择CDKID "")");
  EXPECT_EQ(console.Env("/system/gm/creatcdkcode", {{"cdkid", "7"}}), R"(-1 请输入数量 "")");
  EXPECT_EQ(console.Env("/system/gm/creatcdkcode", {{"cdkid", "7 8"}, {"cdknum", "1"}}),
            R"(-1 CDKID不能包含空格或控制字符 "")");
  EXPECT_TRUE(gm.Lines().empty());

  // ---- batches ----
  EXPECT_EQ(console.Env("/system/gm/creatcdk", Batch("ABC")), "0 执行完成 null");
  // A game server that answers 5 to a batch: the batch definition decides, and it is there.
  gm.Script("creatcdk", GmReply::Code(5));
  EXPECT_EQ(console.Env("/system/gm/creatcdk", Batch("XYZ")), "0 执行完成 null");
  EXPECT_EQ(console.Env("/system/gm/creatcdk", Batch("QQQ")), R"(-1 查询出现异常 "")");
  EXPECT_EQ(gm.Lines(), (std::vector<std::string>{"creatcdk 1 1001#10 兑换奖励 请查收 ABC",
                                                  "creatcdk 1 1001#10 兑换奖励 请查收 XYZ",
                                                  "creatcdk 1 1001#10 兑换奖励 请查收 QQQ"}));
  Value batches = console.Call("/system/gm/getcreatcdklist", {{"page", "1"}, {"rows", "10"}});
  ASSERT_EQ(batches["data"]["total"], 2) << platform::json::Write(batches);
  const Value& first = batches["data"]["rows"][0];
  EXPECT_EQ(first["infoid"], 7) << "the newest batch of the channel";
  EXPECT_EQ(first["channelname"], "ABC");
  EXPECT_EQ(first["contetnt"], "请查收");
  EXPECT_EQ(first["cmd"], "creatcdk");
  EXPECT_EQ(first["updateuser"], "admin");
  EXPECT_EQ(first["updatetime"].get<std::string>().size(), 19u);
  EXPECT_FALSE(first.contains("server_id") || first.contains("id") || first.contains("_id"));
  EXPECT_EQ(batches["data"]["rows"][1]["infoid"], 9);
  // The game's batches, in the reverse of the store's own order.
  std::vector<std::string> entries;
  platform::mongo::Cursor natural = pool->Find(mongo.name(), "cdk_add_info", Document{});
  for (Document d; natural.Next(d);) {
    entries.insert(entries.begin(),
                   R"({"id":)" + std::to_string(*d.Find("_id")->ToInt64()) + R"(,"channelName":")" +
                       d.Find("goods_channel")->ToJson().get<std::string>() + "\"}");
  }
  ASSERT_EQ(entries.size(), 3u);
  std::string want = "[" + entries[0] + "," + entries[1] + "," + entries[2] + "]";
  EXPECT_EQ(console.Env("/system/gm/getcdkidlist", {}), "0 success " + want);

  // ---- code orders: two in one second get ticks of their own ----
  gm.Clear();
  EXPECT_EQ(console.Env("/system/gm/creatcdkcode", {{"cdkid", "07"}, {"cdknum", "010"}}),
            "0 执行完成 null");
  EXPECT_EQ(console.Env("/system/gm/creatcdkcode", {{"cdkid", "07"}, {"cdknum", "010"}}),
            "0 执行完成 null");
  std::vector<std::string> lines = gm.Lines();
  ASSERT_EQ(lines.size(), 2u);
  const std::string prefix = "creatcdkcode 07 010 ";
  ASSERT_EQ(lines[0].substr(0, prefix.size()), prefix);
  ASSERT_EQ(lines[1].substr(0, prefix.size()), prefix);
  const std::string t1 = lines[0].substr(prefix.size()), t2 = lines[1].substr(prefix.size());
  EXPECT_LT(std::stoll(t1), std::stoll(t2));
  const int64_t now = std::chrono::duration_cast<std::chrono::seconds>(
                          std::chrono::system_clock::now().time_since_epoch())
                          .count();
  EXPECT_NEAR(static_cast<double>(std::stoll(t1)), static_cast<double>(now), 5.0);

  // A refused code order made no codes: it is not reported as done, and not logged.
  gm.Script("creatcdkcode", GmReply::Code(5));
  EXPECT_EQ(console.Env("/system/gm/creatcdkcode", {{"cdkid", "7"}, {"cdknum", "1"}}),
            "1 发送失败 null");
  Value orders = console.Call("/system/gm/getcreatcdkcodelist", {{"page", "1"}, {"rows", "10"}});
  ASSERT_EQ(orders["data"]["total"], 2) << platform::json::Write(orders);
  EXPECT_EQ(orders["data"]["rows"][0]["cdkid"], 7);
  EXPECT_EQ(orders["data"]["rows"][0]["cdknum"], 8);
  EXPECT_EQ(orders["data"]["rows"][0]["tick"], std::stoll(t1));
  EXPECT_EQ(orders["data"]["rows"][1]["tick"], std::stoll(t2));
  EXPECT_EQ(orders["data"]["rows"][0]["cmd"], "creatcdkcode");

  // ---- the codes the game files, and their downloads ----
  for (const auto& [code, ticke] : std::vector<std::pair<std::string, std::string>>{
           {"A1", t1}, {"B2", t1}, {"C3", t1}, {" lead", t2}, {"D4", t2}, {"E,5", t2}}) {
    ASSERT_TRUE(
        pool->InsertOne(mongo.name(), "cdk_info",
                        Document{{"_id", code}, {"goodsId", 7}, {"status", 0}, {"ticke", ticke}})
            .ok());
  }
  // Filed under the number, not the text: not selected.
  ASSERT_TRUE(
      pool->InsertOne(mongo.name(), "cdk_info",
                      Document{{"_id", "N1"}, {"ticke", static_cast<int64_t>(std::stoll(t1))}})
          .ok());

  const int64_t before = now - 1;
  HttpAnswer whole = server.Get("/system/gm/downloadcdk?ticke=" + t1, console.token());
  ASSERT_EQ(whole.status, 200) << whole.body;
  EXPECT_EQ(whole.body, std::string(kBom) + "A1\nB2\nC3\n");
  EXPECT_EQ(whole.Header("content-type"), "application/force-download");
  EXPECT_EQ(whole.Header("accept-ranges"), "bytes");
  const std::string disposition = whole.Header("content-disposition");
  const std::string head = "attachment;filename=\"CDK_";
  ASSERT_EQ(disposition.substr(0, head.size()), head) << disposition;
  ASSERT_EQ(disposition.substr(disposition.size() - 5), ".txt\"") << disposition;
  const int64_t offered = std::stoll(disposition.substr(head.size()));
  EXPECT_GE(offered, before);
  EXPECT_LE(offered, now + 60);

  // Through the root route, with the token as a request value as a plain link carries it.
  HttpAnswer root = server.Get("/gm/downloadcdk/" + t2 + "?" + TokenQuery(console.token()));
  ASSERT_EQ(root.status, 200) << root.body;
  EXPECT_EQ(root.body, std::string(kBom) + "\" lead\"\nD4\n\"E,5\"\n");
  EXPECT_EQ(root.Header("content-type"), "application/force-download");

  // A range of the file.
  HttpAnswer part = server.Send("GET", "/gm/downloadcdk/" + t1 + "?" + TokenQuery(console.token()),
                                {{"Range", "bytes=3-4"}});
  EXPECT_EQ(part.status, 206);
  EXPECT_EQ(part.body, "A1");
  EXPECT_EQ(part.Header("content-range"), "bytes 3-4/12");

  // A tick that selects no code, and none at all: the byte-order mark alone.
  EXPECT_EQ(server.Get("/gm/downloadcdk/42?" + TokenQuery(console.token())).body, kBom);
  EXPECT_EQ(server.Get("/system/gm/downloadcdk", console.token()).body, kBom);

  // Without a token neither route hands anything out.
  for (const std::string& path : {"/gm/downloadcdk/" + t1, "/system/gm/downloadcdk?ticke=" + t1}) {
    HttpAnswer refused = server.Get(path);
    EXPECT_NE(refused.body.find("\"code\":-401"), std::string::npos) << path << refused.body;
    EXPECT_EQ(refused.body.find("A1"), std::string::npos) << path;
  }

  // Downloads at the same time, of the same second, each get their own file.
  std::vector<std::thread> clients;
  std::vector<std::string> bodies(8);
  for (size_t i = 0; i < bodies.size(); ++i)
    clients.emplace_back([&, i] {
      bodies[i] =
          server.Get("/gm/downloadcdk/" + (i % 2 ? t2 : t1) + "?" + TokenQuery(console.token()))
              .body;
    });
  for (auto& c : clients) c.join();
  for (size_t i = 0; i < bodies.size(); ++i)
    EXPECT_EQ(bodies[i], std::string(kBom) + (i % 2 ? "\" lead\"\nD4\n\"E,5\"\n" : "A1\nB2\nC3\n"))
        << i;

  // No download file is left once the answers are out.
  EXPECT_EQ(DownloadFiles(), std::vector<std::string>{});
  if (::testing::Test::HasFailure()) ADD_FAILURE() << server.Log();
}

TEST(CdkRoad, OrdersThatCannotReachTheGameServerAndAStoreThatCannotAnswer) {
  testing::MongoDatabase mongo("e2ecdk");
  testing::GmTestServer gm;
  ASSERT_TRUE(gm.Start().ok());
  Settings settings;
  settings.extra = DbSettings(mongo.name());
  ServerProcess server(settings);
  ASSERT_TRUE(server.Running()) << server.Log();
  Console console(server, server.SignIn());
  ASSERT_TRUE(
      mongo.pool()
          ->InsertOne(mongo.name(), "cdk_add_info", Document{{"_id", 1}, {"goods_channel", "ABC"}})
          .ok());

  // No server record with _id 1 (only 2, which gift codes never use).
  ASSERT_EQ(console.Env("/system/game/saveserver", {{"id", "2"},
                                                    {"name", "二区"},
                                                    {"state", "1"},
                                                    {"gmip", "127.0.0.1"},
                                                    {"gmport", std::to_string(gm.port())}}),
            "0 添加成功 null");
  EXPECT_EQ(console.Env("/system/gm/creatcdk", Batch("ABC")), R"(-1 查询服务器信息出现异常 "")");
  EXPECT_EQ(console.Env("/system/gm/creatcdkcode", {{"cdkid", "1"}, {"cdknum", "5"}}),
            R"(-1 查询服务器信息出现异常 "")");
  EXPECT_TRUE(gm.Lines().empty());

  // Server 1 where nothing listens: code 1 and nothing logged.
  ASSERT_EQ(console.Env("/system/game/saveserver", {{"id", "1"},
                                                    {"name", "一区"},
                                                    {"state", "1"},
                                                    {"gmip", "127.0.0.1"},
                                                    {"gmport", testing::ClosedPort()}}),
            "0 添加成功 null");
  EXPECT_EQ(console.Env("/system/gm/creatcdk", Batch("ABC")), "1 thrift打开服务器socket出错 null");
  EXPECT_EQ(console.Env("/system/gm/creatcdkcode", {{"cdkid", "1"}, {"cdknum", "5"}}),
            "1 thrift打开服务器socket出错 null");
  EXPECT_EQ(console.Env("/system/gm/getcreatcdklist", {{"page", "1"}, {"rows", "10"}}),
            R"(0 success {"rows":[],"total":0,"current":1})");
  EXPECT_EQ(console.Env("/system/gm/getcreatcdkcodelist", {{"page", "1"}, {"rows", "10"}}),
            R"(0 success {"rows":[],"total":0,"current":1})");
  EXPECT_EQ(console.Env("/system/gm/getcdkidlist", {}),
            R"(0 success [{"id":1,"channelName":"ABC"}])");

  // A store that cannot answer (a database name it refuses): the download is a failure, not an
  // order without codes, and the lists fail too.
  Settings broken;
  broken.extra = DbSettings("no.such/db");
  ServerProcess unreachable(broken);
  ASSERT_TRUE(unreachable.Running()) << unreachable.Log();
  Console lost(unreachable, unreachable.SignIn());
  HttpAnswer a = unreachable.Get("/gm/downloadcdk/42?" + TokenQuery(lost.token()));
  EXPECT_EQ(a.body, R"({"code":1,"msg":"查询失败","data":null})");
  EXPECT_EQ(lost.Env("/system/gm/getcdkidlist", {}), "1 查询失败 null");
  EXPECT_EQ(lost.Env("/system/gm/getcreatcdkcodelist", {{"page", "1"}, {"rows", "10"}}),
            "1 查询失败 null");
  EXPECT_EQ(DownloadFiles(), std::vector<std::string>{});
}

}  // namespace
}  // namespace opsdesk::e2e
