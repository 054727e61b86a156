// The sign-in throttle and the secrets of the request log, on the real binary.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "e2e/web_core/server_process.h"
#include "platform/json/writer.h"
#include "support/http_text.h"

namespace opsdesk::e2e {
namespace {

using testing::FormBody;

const std::string kTooMany = R"({"code":-1,"msg":"登录失败次数过多，请稍后再试","data":""})";
const std::string kWrong = R"({"code":-1,"msg":"用户名或者密码错误!","data":""})";
const std::string kUnknown = R"({"code":-1,"msg":"用户名或密码错误.","data":""})";

std::string Attempt(const ServerProcess& server, const std::string& user, const std::string& pw) {
  return server.PostForm("/login/submit", FormBody({{"username", user}, {"passwd", pw}})).body;
}

// Five wrong passwords refuse the name, the right one included, under any spelling of it; other
// names and unknown names go on as before until they fail five times themselves.
TEST(SignInThrottle, FiveFailuresRefuseTheName) {
  ServerProcess server(Settings{});
  ASSERT_TRUE(server.Running()) << server.Log();
  for (int i = 0; i < 5; ++i)
    EXPECT_EQ(Attempt(server, "admin", "guess" + std::to_string(i)), kWrong);
  EXPECT_EQ(Attempt(server, "admin", "pw"), kTooMany);
  EXPECT_EQ(Attempt(server, "ADMIN", "pw"), kTooMany);
  EXPECT_EQ(Attempt(server, "admin", "guess9"), kTooMany);
  // Each failure leaves a WARN line without the password.
  auto lines = server.LogLines("sign-in failed for admin", 5);
  EXPECT_EQ(lines.size(), 5u);
  for (const auto& l : lines) EXPECT_NE(l.find("[WARN]"), std::string::npos) << l;
  EXPECT_EQ(server.Log().find("guess"), std::string::npos);
  // Another operator is not touched.
  EXPECT_FALSE(server.SignIn("ad_min", "pw2").empty());
  for (int i = 0; i < 5; ++i) EXPECT_EQ(Attempt(server, "nobody", "x"), kUnknown);
  EXPECT_EQ(Attempt(server, "nobody", "x"), kTooMany);
}

// A password posted under another spelling of its name is taken by the save and never reaches
// the log; the request log's lines stay otherwise as they were.
TEST(RequestLogSecrets, SpellingsThatTheSaveTakesStayOutOfTheLog) {
  ServerProcess server(Settings{});
  ASSERT_TRUE(server.Running()) << server.Log();
  const std::string admin = server.SignIn();
  ASSERT_FALSE(admin.empty());
  const struct {
    const char* name;
    const char* user;
    const char* secret;
  } cases[] = {{"Password", "spell1", "Secret-One-9"}, {"pass_word", "spell2", "Secret-Two-9"}};
  for (const auto& c : cases) {
    EXPECT_EQ(
        server
            .PostForm("/system/user/save",
                      FormBody({{"username", c.user}, {c.name, c.secret}, {"enable", "1"}}), admin)
            .body,
        R"({"code":0,"msg":"success","data":""})");
    EXPECT_FALSE(server.SignIn(c.user, c.secret).empty()) << c.name;
    EXPECT_FALSE(server.LogLines(std::string("[REQUEST_")).empty());
    EXPECT_EQ(server.Log().find(c.secret), std::string::npos) << c.name;
  }
}

// A body of 1 MiB in one value logs at most 4 KiB of it per part (such a body comes from a
// signed-in operator: one without a token sends 64 KiB at most).
TEST(RequestLogSecrets, LargeValuesAreCutInTheLog) {
  ServerProcess server(Settings{});
  ASSERT_TRUE(server.Running()) << server.Log();
  const std::string token = server.SignIn();
  ASSERT_FALSE(token.empty()) << server.Log();
  const std::string big(1 << 20, 'q');
  server.PostForm("/system/user/list", "username=" + big + "&passwd=x", token);
  ASSERT_TRUE(server.WaitForLog("[url:/system/user/list][params:")) << server.Log();
  std::vector<std::string> lines;
  for (auto& line : server.LogLinesNow("[REQUEST_")) {
    if (line.find("[url:/system/user/list]") != std::string::npos) lines.push_back(line);
  }
  ASSERT_FALSE(lines.empty());
  EXPECT_LT(lines.back().size(), 4096u + 200u);
  EXPECT_NE(lines.back().find(" bytes left out)]"), std::string::npos);
  EXPECT_LT(server.Log().size(), 64u * 1024u);
}

}  // namespace
}  // namespace opsdesk::e2e
