// The operator's road through the game-server register and mail to players, on the real binary:
// sign in, add a game server whose GM address is the GM test server, save mail for two players,
// list it, send it; then a send to servers that do not answer.
#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <string>
#include <vector>

#include "e2e/web_core/server_process.h"
#include "platform/json/writer.h"
#include "support/http_text.h"
#include "support/mongo_fixture.h"
#include "support/services.h"
#include "tools/gm_test_server.h"

namespace opsdesk::e2e {
namespace {

using namespace std::chrono_literals;
using platform::json::Value;
using testing::ClosedPort;
using testing::FormBody;

// The test runs against a private MongoDB database and a GM test server that records each command
// line it receives; both live until the test ends, and the server must be started before its port
// is written into the register.
TEST(ConsoleRoad, ServerAndMailToPlayers) {
  testing::MongoDatabase mongo("e2ec");
  testing::GmTestServer gm;
  ASSERT_TRUE(gm.Start().ok());

  Settings settings = ConsoleSettings(mongo.name());
  ServerProcess server(settings);
  ASSERT_TRUE(server.Running()) << server.Log();
  // Every later request carries this token through the call helper, so an empty token stops the
  // test here rather than failing each call.
  const std::string token = server.SignIn();
  ASSERT_FALSE(token.empty()) << server.Log();

  // The helper posts a form with the token and parses the answer as JSON; a parse failure is
  // recorded but does not stop the test, and the returned value is then checked as it stands.
  auto call = [&](const std::string& path,
                  const std::vector<std::pair<std::string, std::string>>& fields) {
    HttpAnswer a = server.PostForm(path, FormBody(fields), token);
    auto parsed = platform::json::Parse(a.body);
    EXPECT_TRUE(parsed.ok) << path << ": " << a.status << " " << a.body;
    return parsed.value;
  };
  // The envelope is flattened to "code msg data", with data written back as JSON, so a whole
  // answer compares as one string; a save that returns no data gives, for example, "0 添加成功 null".
  auto env = [](const Value& v) {
    return std::to_string(v["code"].get<int>()) + " " + v["msg"].get<std::string>() + " " +
           platform::json::Write(v["data"]);
  };
  // Server id n is registered with the name "区服n" and the serverId "100n", so id 1 gives serverId
  // "1001", the value the getserverlist check below expects.
  auto add_server = [&](int id, const std::string& gmport) {
    return env(call("/system/game/saveserver", {{"id", std::to_string(id)},
                                                {"name", "区服" + std::to_string(id)},
                                                {"serverId", "100" + std::to_string(id)},
                                                {"state", "1"},
                                                {"gmip", "127.0.0.1"},
                                                {"gmport", gmport}}));
  };
  // The returned data is the array of saved records, and each element carries a string "id" that
  // the list and state checks look up.
  auto save_mail = [&](const std::string& serverid, const std::string& userid) {
    Value r = call("/system/gm/savemaillog", {{"cmdStr", "sendmail"},
                                              {"serverid", serverid},
                                              {"userid", userid},
                                              {"param", "1001,10"},
                                              {"title", "维护补偿"},
                                              {"content", "感谢 耐心等待"}});
    EXPECT_EQ(r["code"], 0) << env(r);
    return r["data"];
  };
  // The saved array is re-keyed by position, so two records become {"0":…,"1":…}, and that object
  // goes out as JSON in the single dataId field.
  auto send = [&](const Value& saved) {
    Value data = Value::object();
    for (size_t i = 0; i < saved.size(); ++i) data[std::to_string(i)] = saved[i];
    return env(call("/system/gm/sendmail", {{"dataId", platform::json::Write(data)}}));
  };
  // The mail list is queried again on every call, so the map reflects states after the latest
  // send; only the first 50 rows are read.
  auto states = [&] {
    std::map<std::string, int> out;
    Value list = call("/system/gm/getsendmaillist", {{"page", "1"}, {"rows", "50"}});
    for (const auto& row : list["data"]["rows"])
      out[row["id"].get<std::string>()] = row["state"].get<int>();
    return out;
  };

  // The register.
  EXPECT_EQ(add_server(1, std::to_string(gm.port())), "0 添加成功 null");
  Value servers = call("/system/game/serverinfo", {{"page", "1"}, {"rows", "10"}});
  ASSERT_EQ(servers["data"]["total"], 1) << env(servers);
  EXPECT_EQ(servers["data"]["rows"][0]["gmport"], std::to_string(gm.port()));
  // gmport comes back as a string, and serverid "1001" follows from the "100"+id rule in
  // add_server.
  EXPECT_EQ(env(call("/system/game/getserverlist", {})),
            R"(0 success [{"id":1,"name":"区服1","gmip":"127.0.0.1","gmport":")" +
                std::to_string(gm.port()) + R"(","serverid":"1001"}])");

  // Mail for two players: saved, listed, sent.
  Value saved = save_mail("1", "50001#50002");
  // The two player ids joined by '#' are saved as one record per player.
  ASSERT_EQ(saved.size(), 2u);
  Value list = call("/system/gm/getsendmaillist", {{"page", "1"}, {"rows", "10"}});
  ASSERT_EQ(list["data"]["total"], 2) << env(list);
  const Value& row = list["data"]["rows"][0];
  EXPECT_EQ(row["userid"], "50001");
  EXPECT_EQ(row["servername"], "区服1");
  EXPECT_EQ(row["updateuser"], "admin");
  // A saved but unsent mail has state 2 here; the test expects 1 after a delivered send and 3
  // after a failed one.
  EXPECT_EQ(row["state"], 2);

  EXPECT_EQ(send(saved), "0 发送成功 null");
  // The members of one send go in no fixed order: compare the lines as a set.
  std::vector<std::string> lines = gm.Lines();
  std::sort(lines.begin(), lines.end());
  EXPECT_EQ(lines,
            (std::vector<std::string>{"sendmail 50001 50001 1001,10@#维护补偿@#感谢 耐心等待",
                                      "sendmail 50002 50002 1001,10@#维护补偿@#感谢 耐心等待"}));
  // states() queries the list again for each saved record.
  for (const auto& e : saved) EXPECT_EQ(states()[e["id"].get<std::string>()], 1);

  // A server nobody listens on, and one that accepts the call and never answers.
  EXPECT_EQ(add_server(2, ClosedPort()), "0 添加成功 null");
  Value lost = save_mail("2", "50003");
  EXPECT_EQ(send(lost), "-1 thrift打开服务器socket出错 null");
  EXPECT_EQ(states()[lost[0]["id"].get<std::string>()], 3);

  // The scripted reply stalls sendmail: the call is accepted but never answered, and the failure
  // message differs from the refused connection above.
  gm.Script("sendmail", testing::GmReply::Stall());
  Value stalled = save_mail("1", "50004");
  EXPECT_EQ(send(stalled), "-1 发送失败 null");
  EXPECT_EQ(states()[stalled[0]["id"].get<std::string>()], 3);

  // A player id that would split the command line is refused at the save.
  EXPECT_EQ(env(call("/system/gm/savemaillog", {{"cmdStr", "sendmail"},
                                                {"serverid", "1"},
                                                {"userid", "50005 kick"},
                                                {"param", "p"},
                                                {"title", "t"},
                                                {"content", "c"}})),
            R"(-1 用户uid不能包含空格或控制字符 "")");
  // The three lines are the two from the first send and one from the stalled send, since the
  // closed port never reached the GM server; the refused save therefore added none.
  EXPECT_EQ(gm.Lines().size(), 3u);
}

}  // namespace
}  // namespace opsdesk::e2e
