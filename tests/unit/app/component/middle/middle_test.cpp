// The request log in process, on a manual clock: the INFO/WARN boundary and the debug switch
// flipping while a request runs. Log lines are read back from standard output.
#include "app/component/middle/middle.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdio>
#include <fstream>
#include <sstream>

#include "app/constants/constants.h"
#include "platform/log/log.h"
#include "platform/time/time.h"
#include "platform/web/request.h"
#include "veskel/token_auth.h"

namespace opsdesk::app::component::middle {
namespace {

namespace web = platform::web;

// Standard output goes to a file while one of these lives.
class CapturedStdout {
 public:
  CapturedStdout() {
    std::fflush(stdout);
    saved_ = ::dup(1);
    char name[] = "/tmp/opsdesk_middle_XXXXXX";
    int fd = ::mkstemp(name);
    path_ = name;
    ::dup2(fd, 1);
    ::close(fd);
  }
  ~CapturedStdout() {
    Restore();
    std::remove(path_.c_str());
  }
  std::string Text() {
    std::fflush(stdout);
    std::ifstream in(path_);
    std::stringstream ss;
    ss << in.rdbuf();
    return ss.str();
  }
  void Restore() {
    if (saved_ < 0) return;
    std::fflush(stdout);
    ::dup2(saved_, 1);
    ::close(saved_);
    saved_ = -1;
  }

 private:
  int saved_ = -1;
  std::string path_;
};

class RequestLog : public ::testing::Test {
 protected:
  void SetUp() override {
    platform::time::SetClock(clock_);
    constants::DEBUG.store(true);
    router_.Use("/*", MiddlewareLog);
    router_.Any("/wait/{ms}", [this](web::Request& r) {
      clock_->Advance(std::stoll(r.PathParam("ms")));
      r.Response().WriteJson(web::Value("done"));
    });
    router_.Any("/flip", [](web::Request& r) {
      constants::DEBUG.store(!constants::DEBUG.load());
      r.Response().WriteText("flipped");
    });
  }
  void TearDown() override {
    platform::time::SetClock(nullptr);
    constants::DEBUG.store(true);
  }
  std::string Dispatch(const std::string& target, const std::string& method = "GET") {
    web::RawRequest raw;
    raw.method = method;
    raw.target = target;
    auto request = web::Request::Parse(std::move(raw));
    EXPECT_TRUE(request.ok());
    router_.Dispatch(**request);
    return (*request)->Response().Body();
  }

  std::shared_ptr<platform::time::ManualClock> clock_ =
      std::make_shared<platform::time::ManualClock>(1'000'000);
  web::Router router_;
};

TEST_F(RequestLog, AtMost1000MsIsInfoAbove1000IsWarn) {
  CapturedStdout out;
  Dispatch("/wait/1000?no=a");
  Dispatch("/wait/1001?no=b");
  std::string text = out.Text();
  out.Restore();
  EXPECT_NE(text.find("[INFO] [RESPONSE_a][diff:1000][url:/wait/1000][params:map[ms:1000 "
                      "no:a]][data:\"done\"]"),
            std::string::npos)
      << text;
  EXPECT_NE(text.find("[WARN] [RESPONSE_b][diff:1001][url:/wait/1001][params:map[ms:1001 "
                      "no:b]][data:\"done\"]"),
            std::string::npos)
      << text;
  EXPECT_NE(text.find("[INFO] [REQUEST_b][url:/wait/1001][params:map[ms:1001 no:b]]"),
            std::string::npos);
}

TEST_F(RequestLog, TheSwitchFlippingDuringARequest) {
  CapturedStdout out;
  constants::DEBUG.store(false);
  Dispatch("/flip?no=on");  // entered while off: no line, even though it ends with the switch on
  ASSERT_TRUE(constants::DEBUG.load());
  Dispatch("/flip?no=off");  // entered while on: its request line only
  ASSERT_FALSE(constants::DEBUG.load());
  EXPECT_EQ(Dispatch("/wait/0?no=put", "PUT"), "\"done\"");  // switch off: every method passes
  std::string text = out.Text();
  out.Restore();
  EXPECT_EQ(text.find("_on]"), std::string::npos) << text;
  EXPECT_NE(text.find("[REQUEST_off]"), std::string::npos) << text;
  EXPECT_EQ(text.find("[RESPONSE_off]"), std::string::npos) << text;
  EXPECT_EQ(text.find("_put]"), std::string::npos) << text;
}

TEST_F(RequestLog, NoFallsBackToTheStartTime) {
  CapturedStdout out;
  Dispatch("/wait/5");
  std::string text = out.Text();
  out.Restore();
  EXPECT_NE(text.find("[REQUEST_1000000][url:/wait/5]"), std::string::npos) << text;
  EXPECT_NE(text.find("[RESPONSE_1000000][diff:5]"), std::string::npos) << text;
}

// Every spelling of a secret name that the form binding would take is left out of both lines, for
// form and JSON bodies alike.
TEST_F(RequestLog, SecretsUnderAnySpellingTheBindingTakes) {
  router_.Any("/echo", [](web::Request& r) { r.Response().WriteText("ok"); });
  CapturedStdout out;
  const std::string form =
      "Password=s1&pass_word=s2&PASSWD=s3&new_password=s4&Salt=s5&TOKEN=s6&username=u";
  web::RawRequest raw;
  raw.method = "POST";
  raw.target = "/echo?no=f";
  raw.headers = {{"Content-Type", "application/x-www-form-urlencoded"}};
  raw.body = form;
  auto request = web::Request::Parse(std::move(raw));
  ASSERT_TRUE(request.ok());
  router_.Dispatch(**request);
  web::RawRequest json;
  json.method = "POST";
  json.target = "/echo?no=j";
  json.headers = {{"Content-Type", "application/json"}};
  json.body = R"({"Pass_Word":"s7","newPassWord":"s8","user":"u"})";
  auto second = web::Request::Parse(std::move(json));
  ASSERT_TRUE(second.ok());
  router_.Dispatch(**second);
  std::string text = out.Text();
  out.Restore();
  for (const char* secret : {"s1", "s2", "s3", "s4", "s5", "s6", "s7", "s8"}) {
    EXPECT_EQ(text.find(std::string(":") + secret), std::string::npos) << secret << "\n" << text;
  }
  EXPECT_NE(text.find("[REQUEST_f][url:/echo][params:map[no:f username:u]]"), std::string::npos)
      << text;
  EXPECT_NE(text.find("[REQUEST_j][url:/echo][params:map[no:j user:u]]"), std::string::npos)
      << text;
}

// A large request or answer writes at most 4 KiB of each part, followed by how much was left out;
// the rest of the line keeps its form.
TEST_F(RequestLog, LongValuesAndDataAreCut) {
  const std::string big(100000, 'v');
  router_.Any("/big", [&](web::Request& r) { r.Response().WriteText(big); });
  CapturedStdout out;
  web::RawRequest raw;
  raw.method = "POST";
  raw.target = "/big?no=c";
  raw.headers = {{"Content-Type", "application/x-www-form-urlencoded"}};
  raw.body = "a=" + big;
  auto request = web::Request::Parse(std::move(raw));
  ASSERT_TRUE(request.ok());
  router_.Dispatch(**request);
  std::string text = out.Text();
  out.Restore();
  // "map[a:" + 100000 values + " no:c]": 100012 bytes, 4096 kept.
  const std::string params = "map[a:" + std::string(4096 - 6, 'v') + "...(95916 bytes left out)";
  EXPECT_NE(text.find("[REQUEST_c][url:/big][params:" + params + "]\n"), std::string::npos)
      << text.substr(0, 300);
  const std::string data = std::string(4096, 'v') + "...(95904 bytes left out)";
  EXPECT_NE(text.find("][url:/big][params:" + params + "][data:" + data + "]\n"),
            std::string::npos);
  EXPECT_LT(text.size(), 3 * 4096 + 500u);
}

// With the token module known, a request without a token that decrypts writes parts cut at the
// unsigned limit and no more lines a second than the unsigned rate (one more says how many were
// left out); a request with one logs as before, whatever the rate.
TEST_F(RequestLog, RequestsWithoutATokenAreBoundedSignedInOnesAreNot) {
  veskel::TokenAuth token;
  token.EncryptKey = "0123456789abcdef0123456789abcdef";
  token.TokenDelimiter = "_";
  auto issued = token.EncryptToken("admin", "u1");
  ASSERT_TRUE(issued.Success());
  const std::string valid = issued.GetString("token");
  web::Router router;
  router.Use("/*",
             [&](web::Request& r, web::Next next) { LogRequest(r, std::move(next), &token); });
  const std::string big(3000, 'v');
  router.Any("/big", [&](web::Request& r) { r.Response().WriteText(big); });
  platform::log::UnsignedLines().SetRate(4);
  struct Case {
    const char* name;
    std::vector<std::pair<std::string, std::string>> headers;
    std::string token_value;
    bool bounded;
  };
  const std::vector<Case> cases = {
      {"no token", {}, "", true},
      {"a token that does not decode", {{"Authorization", "Bearer not-a-token"}}, "", true},
      {"a token value that does not decrypt", {}, "QUJDREVGR0hJSktMTU5PUA==", true},
      {"a header the token module refuses", {{"Authorization", "bearer " + valid}}, "", true},
      {"a valid token in the header", {{"Authorization", "Bearer " + valid}}, "", false},
      {"a valid token value", {}, valid, false},
  };
  for (const auto& c : cases) {
    clock_->Advance(1000);  // a second of its own: the rate starts afresh
    CapturedStdout out;
    for (int i = 0; i < 10; ++i) {
      web::RawRequest raw;
      raw.method = "GET";
      raw.target = "/big?no=" + std::to_string(i) + "&a=" + big +
                   (c.token_value.empty() ? "" : "&token=" + c.token_value);
      raw.headers = c.headers;
      auto request = web::Request::Parse(std::move(raw));
      ASSERT_TRUE(request.ok());
      router.Dispatch(**request);
    }
    std::string text = out.Text();
    out.Restore();
    size_t lines = 0, longest = 0;
    for (size_t p = 0, e; (e = text.find('\n', p)) != std::string::npos; p = e + 1) {
      const std::string_view line(text.data() + p, e - p);
      if (line.find("[REQUEST_") == std::string_view::npos &&
          line.find("[RESPONSE_") == std::string_view::npos)
        continue;  // what the case before it left out
      ++lines;
      longest = std::max(longest, line.size());
    }
    if (c.bounded) {
      EXPECT_EQ(lines, 4u) << c.name << "\n" << text;  // 2 requests of 2 lines, then nothing
      EXPECT_LT(longest, 3 * platform::log::kUnsignedPartLimit + 100) << c.name;
    } else {
      EXPECT_EQ(lines, 20u) << c.name;
      EXPECT_NE(text.find("params:map[a:" + big + " no:0]"), std::string::npos) << c.name;
    }
  }
  clock_->Advance(1000);
  CapturedStdout out;
  web::RawRequest raw;
  raw.method = "GET";
  raw.target = "/big";
  auto request = web::Request::Parse(std::move(raw));
  ASSERT_TRUE(request.ok());
  router.Dispatch(**request);
  std::string text = out.Text();
  out.Restore();
  // The last bounded case let 4 of its 20 lines through.
  EXPECT_NE(text.find("[WARN] 16 log line(s) of requests without a valid token left out"),
            std::string::npos)
      << text;
  platform::log::UnsignedLines().SetRate(100);
}

}  // namespace
}  // namespace opsdesk::app::component::middle
