// One operator never takes a whole peer gate or the whole spool, on the binary and the test
// MariaDB: an operator flooding deep pages of 30,000 operators, and one holding many slow readers
// of the long operators' list, while the administrator and another operator keep their answers.
#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "e2e/web_core/server_process.h"
#include "platform/json/writer.h"
#include "support/http_text.h"

namespace opsdesk::e2e {
namespace {

using namespace std::chrono_literals;
using testing::FormBody;
using Fields = std::vector<std::pair<std::string, std::string>>;

const std::string kOk = R"({"code":0,"msg":"success","data":""})";

// The body of a chunked answer without its framing (the process helper keeps it as it came).
std::string Dechunked(const HttpAnswer& a) {
  if (a.Header("transfer-encoding") != "chunked") return a.body;
  std::string out;
  size_t at = 0;
  while (at < a.body.size()) {
    const size_t eol = a.body.find("\r\n", at);
    if (eol == std::string::npos) break;
    const size_t n = std::stoul(a.body.substr(at, eol - at), nullptr, 16);
    if (n == 0) break;
    out.append(a.body, eol + 2, n);
    at = eol + 2 + n + 2;
  }
  return out;
}

int64_t CodeOf(const HttpAnswer& a) {
  auto parsed = platform::json::Parse(Dechunked(a));
  if (!parsed.ok || !parsed.value.is_object() || !parsed.value.contains("code")) return -100000;
  return parsed.value["code"].get<int64_t>();
}

class Shares : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    // Enough operators that a deep page sorted by name takes the database a while.
    ExecInSchema(
        "INSERT INTO sys_user (uuid, username, password, salt, real_name, user_type, enable) "
        "SELECT CONCAT('u-bulk', seq), CONCAT('bulk', seq), '', '', "
        "CONCAT('Bulk ', LPAD(seq, 6, '0')), 2, 0 FROM seq_1_to_30000");
  }

  // Two operators of user type 2 whose one role grants the operators' page; their tokens.
  static void MakeOperators(const ServerProcess& server, std::string& flooder, std::string& other) {
    const std::string admin = server.SignIn();
    ASSERT_FALSE(admin.empty()) << server.Log();
    auto post = [&](const std::string& path, const Fields& fields) {
      return server.PostForm(path, FormBody(fields), admin).body;
    };
    auto newest = [&](const std::string& area) {
      auto list = platform::json::Parse(post(
          "/system/" + area + "/page", {{"page", "1"}, {"rows", "1"}, {"orderBy", "id desc"}}));
      return list.ok ? std::to_string(list.value["data"]["rows"][0]["id"].get<int64_t>())
                     : std::string("0");
    };
    if (server.SignIn("flooder", "pw-flooder").empty()) {
      ASSERT_EQ(post("/system/menu/save",
                     {{"name", "users"}, {"url", "/system/user/index"}, {"parentId", "0"}}),
                kOk);
      ASSERT_EQ(post("/system/role/save", {{"name", "users"}, {"menus", newest("menu")}}), kOk);
      const std::string role = newest("role");
      for (const std::string name : {"flooder", "other"}) {
        ASSERT_EQ(post("/system/user/save", {{"username", name},
                                             {"password", "pw-" + name},
                                             {"userType", "2"},
                                             {"enable", "1"},
                                             {"realName", name}}),
                  kOk);
        ASSERT_EQ(post("/system/user/rolesave", {{"userid", newest("user")}, {"roleids", role}}),
                  kOk);
      }
    }
    flooder = server.SignIn("flooder", "pw-flooder");
    other = server.SignIn("other", "pw-other");
    ASSERT_FALSE(flooder.empty()) << server.Log();
    ASSERT_FALSE(other.empty()) << server.Log();
  }
};

// The issue's flood, in small: on eight workers and a gate of four places, 24 connections of one
// operator loop deep pages (a handler beyond the gate waits half a second for a turn). The
// administrator's requests and another operator's are all answered meanwhile; the flooder gets its
// share and the busy answer beyond.
TEST_F(Shares, OneOperatorFloodingDeepPagesLeavesTheGateToTheOthers) {
  Settings settings;
  settings.workers = 8;
  settings.server = "peer-limit = 4\npeer-wait = 500\n";
  ServerProcess server(settings);
  ASSERT_TRUE(server.Running()) << server.Log();
  std::string flooder, other;
  MakeOperators(server, flooder, other);
  const std::string admin = server.SignIn();

  std::atomic<bool> stop{false};
  std::atomic<int> served{0}, busy{0};
  std::vector<std::thread> flood;
  for (int i = 0; i < 24; ++i) {
    flood.emplace_back([&] {
      while (!stop) {
        const int64_t code = CodeOf(server.PostForm(
            "/system/user/page",
            FormBody({{"page", "2000"}, {"rows", "10"}, {"orderBy", "realName desc"}}), flooder));
        ++(code == 0 ? served : busy);
      }
    });
  }
  std::this_thread::sleep_for(500ms);
  int admin_ok = 0, other_ok = 0;
  constexpr int kEach = 20;
  for (int i = 0; i < kEach; ++i) {
    admin_ok += CodeOf(server.PostForm("/system/role/list", "", admin)) == 0;
    other_ok += CodeOf(server.PostForm("/system/user/page",
                                       FormBody({{"page", "1"}, {"rows", "10"}}), other)) == 0;
  }
  stop = true;
  for (auto& t : flood) t.join();
  EXPECT_EQ(admin_ok, kEach) << "flooder served " << served << ", busy " << busy;
  EXPECT_EQ(other_ok, kEach) << "flooder served " << served << ", busy " << busy;
  EXPECT_GT(served.load(), 0);
  EXPECT_GT(busy.load(), 0) << "the flood went beyond the flooder's share";
}

// A reader that asks for the list and reads only its status line, holding the rest of the answer
// (and its spool) until it is dropped.
class SlowReader {
 public:
  SlowReader(int port, const std::string& token) {
    fd_ = ::socket(AF_INET, SOCK_STREAM, 0);
    int small = 4096;
    ::setsockopt(fd_, SOL_SOCKET, SO_RCVBUF, &small, sizeof small);
    timeval tv{30, 0};
    ::setsockopt(fd_, SOL_SOCKET, SO_RCVTIMEO, &tv, sizeof tv);
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_port = htons(static_cast<uint16_t>(port));
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (::connect(fd_, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0) return;
    const std::string request =
        "POST /system/user/list HTTP/1.1\r\nHost: t\r\nAuthorization: Bearer " + token +
        "\r\nContent-Length: 0\r\n\r\n";
    if (::send(fd_, request.data(), request.size(), MSG_NOSIGNAL) < 0) return;
    char status[12];
    size_t got = 0;
    while (got < sizeof status) {
      const ssize_t n = ::recv(fd_, status + got, sizeof status - got, 0);
      if (n <= 0) return;
      got += static_cast<size_t>(n);
    }
    answered_ = true;
  }
  ~SlowReader() { ::close(fd_); }
  bool Answered() const { return answered_; }

 private:
  int fd_ = -1;
  bool answered_ = false;
};

// Eight slow readers of one operator's long list, with a spool budget of five such lists: the
// flooder holds its share, and another operator's long list is answered whole meanwhile.
TEST_F(Shares, OneOperatorsSlowReadersLeaveTheSpoolToTheOthers) {
  size_t list_bytes = 0;
  {
    ServerProcess probe(Settings{});
    ASSERT_TRUE(probe.Running()) << probe.Log();
    HttpAnswer list = probe.PostForm("/system/user/list", "", probe.SignIn());
    ASSERT_EQ(CodeOf(list), 0) << list.body.substr(0, 200);
    list_bytes = Dechunked(list).size();
  }
  Settings settings;
  settings.server = "spool-budget = " + std::to_string(5 * list_bytes) + "\n";
  ServerProcess server(settings);
  ASSERT_TRUE(server.Running()) << server.Log();
  std::string flooder, other;
  MakeOperators(server, flooder, other);

  std::vector<std::unique_ptr<SlowReader>> readers;
  for (int i = 0; i < 8; ++i) {
    readers.push_back(std::make_unique<SlowReader>(server.Port(), flooder));
    ASSERT_TRUE(readers.back()->Answered()) << server.Log();
  }
  HttpAnswer list = server.PostForm("/system/user/list", "", other);
  EXPECT_EQ(list.status, 200);
  EXPECT_EQ(CodeOf(list), 0) << list.body.substr(0, 200);
  EXPECT_GT(Dechunked(list).size(), list_bytes / 2);
}

}  // namespace
}  // namespace opsdesk::e2e
