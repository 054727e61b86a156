// One slow peer never stalls the server, on the binary: a game server that accepts GM calls and
// never answers, and a MySQL that stops answering (a relay in front of the test MariaDB that
// stalls as a stopped server does; the shared server itself is never touched).
#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <future>
#include <memory>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "e2e/web_core/server_process.h"
#include "platform/json/writer.h"
#include "support/http_text.h"
#include "support/mongo_fixture.h"
#include "support/services.h"
#include "support/stall_proxy.h"
#include "tools/gm_test_server.h"

namespace opsdesk::e2e {
namespace {

using namespace std::chrono_literals;
using platform::json::Value;
using testing::FormBody;

const std::string kServiceError = R"({"code":-99,"msg":"服务异常，请联系管理员","data":""})";

Value Json(const HttpAnswer& a) {
  auto parsed = platform::json::Parse(a.body);
  EXPECT_TRUE(parsed.ok) << a.status << " " << a.body;
  return parsed.value;
}

// With MySQL stopped, a request that needs it ends with the service-error answer once the
// configured time-outs run out, the driver's text only in the log; pages and static files answer
// all the while; once MySQL is back, so is everything else.
TEST(Resilience, StoppedDatabaseEndsRequestsWithTheServiceError) {
  const auto& svc = testing::services();
  testing::StallProxy mysql(svc.mysql_host, svc.mysql_port);
  Settings settings;
  settings.mysql_port = mysql.port();
  settings.database = "connect-timeout = 1000\nread-timeout = 1000\nwrite-timeout = 1000\n";
  ServerProcess server(settings);
  ASSERT_TRUE(server.Running()) << server.Log();
  const std::string token = server.SignIn();
  ASSERT_FALSE(token.empty()) << server.Log();
  ASSERT_EQ(Json(server.PostForm("/system/user/list", "", token))["code"], 0);

  mysql.Stall();
  EXPECT_EQ(server.Get("/login").status, 200);
  EXPECT_EQ(server.Get("/resources/images/favicon.ico").status, 200);
  // The operator's list (the access check reads the operator first) and a sign-in.
  HttpAnswer list = server.PostForm("/system/user/list", "", token);
  EXPECT_EQ(list.body, kServiceError) << server.Log();
  HttpAnswer signin =
      server.PostForm("/login/submit", FormBody({{"username", "admin"}, {"passwd", "pw"}}));
  EXPECT_EQ(signin.body, kServiceError) << server.Log();
  // The driver's own words stay in the log.
  EXPECT_FALSE(server.LogLines("cannot be read: ").empty()) << server.Log();

  mysql.Resume();
  EXPECT_EQ(Json(server.PostForm("/system/user/list", "", token))["code"], 0) << server.Log();
}

// Mail sends to a game server that never answers hold at most the configured number of handlers:
// the sends beyond it give up at once, and the workers left answer the operator's other requests
// while the stalled sends still wait. On shutdown the stalled sends get the grace period and the
// process then ends, long before their own time-out.
TEST(Resilience, StalledGameServerHoldsFewWorkersAndNeverTheShutdown) {
  testing::MongoDatabase mongo("e2er");
  testing::GmTestServer gm;
  ASSERT_TRUE(gm.Start().ok());
  gm.Script("sendmail", testing::GmReply::Stall());
  Settings settings;
  // The one operator may take the whole gate here: what is bounded is the gate.
  settings.server =
      "peer-limit = 2\npeer-wait = 1000\nshutdown-grace = 500\noperator-share = 100\n";
  settings.extra = "[db]\ncore = \"" + mongo.name() + "\"\nlogin = \"" + mongo.name() +
                   "\"\nprefix = \"" + mongo.name() + "_\"\n" +
                   "[gm]\nconnect-timeout-ms = 2000\ntimeout-ms = 30000\n";
  ServerProcess server(settings);  // four workers
  ASSERT_TRUE(server.Running()) << server.Log();
  const std::string token = server.SignIn();
  ASSERT_FALSE(token.empty()) << server.Log();
  auto call = [&](const std::string& path,
                  const std::vector<std::pair<std::string, std::string>>& fields) {
    return Json(server.PostForm(path, FormBody(fields), token));
  };
  ASSERT_EQ(call("/system/game/saveserver", {{"id", "1"},
                                             {"name", "区服1"},
                                             {"serverId", "1001"},
                                             {"state", "1"},
                                             {"gmip", "127.0.0.1"},
                                             {"gmport", std::to_string(gm.port())}})["code"],
            0);
  std::vector<std::string> ids;
  for (int i = 0; i < 4; ++i) {
    Value saved = call("/system/gm/savemaillog", {{"cmdStr", "sendmail"},
                                                  {"serverid", "1"},
                                                  {"userid", std::to_string(50001 + i)},
                                                  {"param", "1001,10"},
                                                  {"title", "t"},
                                                  {"content", "c"}});
    ASSERT_EQ(saved["code"], 0);
    Value data = Value::object();
    data["0"] = saved["data"][0];
    ids.push_back(platform::json::Write(data));
  }

  // Four sends at once on four workers: two reach the stalled game server, two give up.
  std::vector<std::future<std::string>> sends;
  for (const auto& id : ids) {
    // The body as it came: the stalled ones end with the process, without an answer.
    sends.push_back(std::async(std::launch::async, [&, id] {
      return server.PostForm("/system/gm/sendmail", FormBody({{"dataId", id}}), token).body;
    }));
  }
  ASSERT_TRUE(gm.WaitForCalls(2, 5000ms));
  int refused = 0;
  for (auto& s : sends) {
    if (s.wait_for(3s) == std::future_status::ready) {
      EXPECT_EQ(s.get(), R"({"code":-1,"msg":"thrift打开服务器socket出错","data":null})");
      ++refused;
    }
  }
  EXPECT_EQ(refused, 2);
  EXPECT_EQ(gm.Calls().size(), 2u);
  // The other requests find workers while the two stalled sends still wait.
  EXPECT_EQ(call("/system/user/list", {})["code"], 0);
  EXPECT_EQ(call("/system/game/serverinfo", {{"page", "1"}, {"rows", "10"}})["code"], 0);
  EXPECT_EQ(server.Get("/login").status, 200);
  int waiting = 0;
  for (auto& s : sends) waiting += s.valid() && s.wait_for(0ms) != std::future_status::ready;
  EXPECT_EQ(waiting, 2);

  // Shutdown with the two sends in flight: the grace, then the process ends.
  EXPECT_TRUE(server.TerminateWithin(5000ms)) << server.Log();
  EXPECT_FALSE(server.LogLines("still running after the shutdown grace").empty()) << server.Log();
}

// A raw connection to the server that sends what it is given from its own thread.
class Sender {
 public:
  Sender(int port, std::string bytes) {
    fd_ = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_port = htons(static_cast<uint16_t>(port));
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (::connect(fd_, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0) return;
    thread_ = std::thread([this, bytes = std::move(bytes)] {
      std::string_view rest(bytes);
      while (!rest.empty()) {
        const ssize_t n = ::send(fd_, rest.data(), rest.size(), MSG_NOSIGNAL);
        if (n <= 0) return;
        rest.remove_prefix(static_cast<size_t>(n));
      }
    });
  }
  ~Sender() {
    ::shutdown(fd_, SHUT_RDWR);
    if (thread_.joinable()) thread_.join();
    ::close(fd_);
  }

 private:
  int fd_ = -1;
  std::thread thread_;
};

// Outsiders that send sign-in bodies of 16 MiB less one byte, which once held the whole body
// budget, hold a small share of it at most: sign-ins and a signed-in operator's large post are
// answered all the while.
TEST(Resilience, OutsidersSendingLargeBodiesLeaveSignInsTheirAnswers) {
  ServerProcess server(Settings{});
  ASSERT_TRUE(server.Running()) << server.Log();
  const std::string head =
      "POST /login/submit HTTP/1.1\r\nHost: b\r\n"
      "Content-Type: application/x-www-form-urlencoded\r\nContent-Length: 16777216\r\n\r\n";
  std::vector<std::unique_ptr<Sender>> outsiders;
  for (int i = 0; i < 4; ++i) {
    outsiders.push_back(std::make_unique<Sender>(
        server.Port(), head + "username=" + std::string(16777215 - 9, 'u')));
  }
  std::this_thread::sleep_for(1s);  // their bytes arrive
  int answered = 0;
  for (int i = 0; i < 20; ++i) {
    HttpAnswer a =
        server.PostForm("/login/submit", FormBody({{"username", "admin"}, {"passwd", "pw"}}));
    answered += a.status == 200 && Json(a)["code"] == 0;
  }
  EXPECT_EQ(answered, 20) << server.Log();
  // A signed-in operator's post of a megabyte is read beside them.
  const std::string token = server.SignIn();
  ASSERT_FALSE(token.empty()) << server.Log();
  HttpAnswer big =
      server.PostForm("/system/user/list", FormBody({{"x", std::string(1 << 20, 'x')}}), token);
  EXPECT_EQ(big.status, 200);
  EXPECT_EQ(Json(big)["code"], 0);
  // Without a token a body stays small: 413 beyond 64 KiB.
  EXPECT_EQ(
      server.PostForm("/login/submit", FormBody({{"username", std::string(70000, 'a')}})).status,
      413);
}

// A body of 16 MiB less one byte to a path without a route, on its own connection, with the token
// in the Authorization header or in the query.
std::unique_ptr<Sender> HeldBody(int port, const std::string& token, bool in_query) {
  const std::string head =
      "POST /nonexistent" + (in_query ? "?token=" + token : std::string()) +
      " HTTP/1.1\r\nHost: b\r\n" +
      (in_query ? std::string() : "Authorization: Bearer " + token + "\r\n") +
      "Content-Type: application/x-www-form-urlencoded\r\nContent-Length: 16777216\r\n\r\n";
  return std::make_unique<Sender>(port, head + std::string(16777215, 'u'));
}

int SignInsAnswered(const ServerProcess& server, int count) {
  int answered = 0;
  for (int i = 0; i < count; ++i) {
    HttpAnswer a =
        server.PostForm("/login/submit", FormBody({{"username", "admin"}, {"passwd", "pw"}}));
    answered += a.status == 200 && Json(a)["code"] == 0;
  }
  return answered;
}

// The token check decides who may hold large bodies, before they are read: the token of a deleted
// operator (and one signed out) is no better than none, in either cache mode, and one operator on
// four connections holds its own share of the budget, not all of it.
TEST(Resilience, EndedTokensAndOneOperatorLeaveSignInsAndOthersTheirRoom) {
  for (int mode : {1, 2}) {
    SCOPED_TRACE("cache mode " + std::to_string(mode));
    Settings settings;
    settings.cache_mode = mode;
    ServerProcess server(settings);
    ASSERT_TRUE(server.Running()) << server.Log();
    const std::string admin = server.SignIn();
    ASSERT_FALSE(admin.empty()) << server.Log();
    auto post =
        [&](const std::string& path, const std::vector<std::pair<std::string, std::string>>& fields,
            const std::string& token) { return server.PostForm(path, FormBody(fields), token); };
    auto add_operator = [&](const std::string& name) {
      EXPECT_EQ(Json(post("/system/user/save",
                          {{"username", name},
                           {"password", "pw-" + name},
                           {"userType", "2"},
                           {"enable", "1"},
                           {"realName", name}},
                          admin))["code"],
                0);
      Value list = Json(post("/system/user/list", {{"username", name}}, admin));
      return std::to_string(list["data"][0]["id"].get<int64_t>());
    };
    const std::string tag = std::to_string(::getpid()) + "m" + std::to_string(mode);
    const std::string ex = "ex" + tag, other = "ot" + tag;
    const std::string ex_id = add_operator(ex);
    add_operator(other);
    const std::string ended = server.SignIn(ex, "pw-" + ex);
    ASSERT_FALSE(ended.empty()) << server.Log();
    ASSERT_EQ(Json(post("/system/user/delete", {{"id", ex_id}}, admin))["code"], 0);

    {
      std::vector<std::unique_ptr<Sender>> holders;
      for (int i = 0; i < 4; ++i) holders.push_back(HeldBody(server.Port(), ended, i % 2 == 1));
      std::this_thread::sleep_for(1s);
      EXPECT_EQ(SignInsAnswered(server, 10), 10) << server.Log();
      const std::string token = server.SignIn();
      EXPECT_EQ(post("/system/user/info", {{"x", std::string(1 << 20, 'x')}}, token).status, 200);
    }
    std::this_thread::sleep_for(500ms);

    const std::string one = server.SignIn();
    const std::string second = server.SignIn(other, "pw-" + other);
    ASSERT_FALSE(second.empty()) << server.Log();
    std::vector<std::unique_ptr<Sender>> holders;
    for (int i = 0; i < 4; ++i) holders.push_back(HeldBody(server.Port(), one, false));
    std::this_thread::sleep_for(1s);
    EXPECT_EQ(SignInsAnswered(server, 10), 10) << server.Log();
    // However its four bodies race for its share, they hold three quarters of the budget at most:
    // another operator's body is read beside them.
    std::this_thread::sleep_for(1s);
    EXPECT_EQ(post("/system/user/info", {{"x", std::string(1 << 20, 'x')}}, second).status, 200)
        << server.Log();
  }
}

// Many small outsiders fill their share of the budget; a sign-in draws on the room kept for it.
// A body without an accepted token arrives at the least rate or its connection ends.
TEST(Resilience, SmallOutsidersNeverStarveSignIns) {
  Settings settings;
  settings.server =
      "unsigned-body-budget = 262144\nunsigned-body-time = 500\nunsigned-body-rate = 65536\n";
  ServerProcess server(settings);
  ASSERT_TRUE(server.Running()) << server.Log();
  const std::string head =
      "POST /login/submit HTTP/1.1\r\nHost: b\r\n"
      "Content-Type: application/x-www-form-urlencoded\r\nContent-Length: 65536\r\n\r\n";
  std::vector<std::unique_ptr<Sender>> outsiders;
  for (int i = 0; i < 8; ++i) {
    outsiders.push_back(
        std::make_unique<Sender>(server.Port(), head + "username=" + std::string(65000, 'u')));
  }
  std::this_thread::sleep_for(300ms);
  EXPECT_EQ(SignInsAnswered(server, 10), 10) << server.Log();

  // A trickle of 16 bytes every 50 ms is ended once its time is out (0.5 s + 1 s at the rate),
  // long before the read time-out.
  const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_port = htons(static_cast<uint16_t>(server.Port()));
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  ASSERT_EQ(::connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr), 0);
  ASSERT_GT(::send(fd, head.data(), head.size(), MSG_NOSIGNAL), 0);
  const auto start = std::chrono::steady_clock::now();
  bool ended = false;
  while (std::chrono::steady_clock::now() - start < 10s) {
    if (::send(fd, "username=uuuuuuu", 16, MSG_NOSIGNAL) <= 0) {
      ended = true;
      break;
    }
    char byte;
    if (::recv(fd, &byte, 1, MSG_DONTWAIT) == 0) {
      ended = true;
      break;
    }
    std::this_thread::sleep_for(50ms);
  }
  ::close(fd);
  EXPECT_TRUE(ended);
  EXPECT_LT(std::chrono::steady_clock::now() - start, 5s);
}

}  // namespace
}  // namespace opsdesk::e2e
