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

// A token as a query value: Base64's '+', '/' and '=' percent-encoded.
std::string Encoded(const std::string& token) {
  std::string out;
  for (char c : token) {
    if (c == '+' || c == '/' || c == '=') {
      static constexpr char kHex[] = "0123456789ABCDEF";
      out += '%';
      out += kHex[static_cast<unsigned char>(c) >> 4];
      out += kHex[c & 15];
    } else {
      out += c;
    }
  }
  return out;
}

class RequestLog : public ::testing::Test {
 protected:
  void SetUp() override {
    ctx_.clock = clock_;
    router_.Use(
        "/*", [this](web::Request& r, web::Next next) { MiddlewareLog(r, std::move(next), ctx_); });
    router_.Any("/wait/{ms}", [this](web::Request& r) {
      clock_->Advance(std::stoll(r.PathParam("ms")));
      r.Response().WriteJson(web::Value("done"));
    });
    router_.Any("/flip", [this](web::Request& r) {
      ctx_.debug.store(!ctx_.debug.load());
      r.Response().WriteText("flipped");
    });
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
  app::Context ctx_;  // its debug switch on, its clock clock_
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
  ctx_.debug.store(false);
  Dispatch("/flip?no=on");  // entered while off: no line, even though it ends with the switch on
  ASSERT_TRUE(ctx_.debug.load());
  Dispatch("/flip?no=off");  // entered while on: its request line only
  ASSERT_FALSE(ctx_.debug.load());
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

// With the token module known, the bound follows what the token check decided: a request whose
// token it did not accept (none, one that does not open, signed out, replaced, expired) writes
// parts cut at the unsigned limit and, with the token module's own lines, no more lines a second
// than the unsigned rate (one more says how many were left out); one it accepted logs in full,
// whatever the rate.
TEST_F(RequestLog, TheBoundFollowsTheTokenCheck) {
  veskel::TokenAuth token;
  token.EncryptKey = "0123456789abcdef0123456789abcdef";
  token.CacheKey = "RequestLogTest:";
  token.Timeout = 60'000;
  token.Time = clock_;
  token.InitConfig();
  // The router's step after the check: tell the log, then the default verdict.
  token.AuthAfterFunc = [&token](web::Request& r, const veskel::Resp& result, web::Next next) {
    TokenDecided(r, result.Success());
    token.DefaultAuthAfter(r, result, next);
  };
  // A long real name: the token module's line on a replaced token shows the entry.
  web::Value data = web::Value::object();
  data["id"] = 1;
  data["real_name"] = std::string(3000, 'n');
  auto live = [&](const std::string& key) { return token.genToken(key, data).GetString("token"); };
  const std::string signed_out = live("out");
  ASSERT_TRUE(token.RemoveToken(signed_out).Success());
  const std::string replaced = live("twice");
  live("twice");
  const std::string expired = live("old");
  const std::string never_issued = token.EncryptToken("nobody", "u1").GetString("token");
  clock_->Advance(60'001);  // "old" expires; the others are written again below
  const std::string fresh = live("live");
  live("twice");
  web::Router router;
  router.Use(
      "/*", [&](web::Request& r, web::Next next) { LogRequest(r, std::move(next), ctx_, &token); });
  router.Use("/*", [&](web::Request& r, web::Next next) { token.authMiddleware(r, next); });
  const std::string big(3000, 'v');
  router.Any("/big", [&](web::Request& r) { r.Response().WriteText(big); });
  router.UnsignedLines().SetRate(4);
  router.UnsignedLines().SetClock(clock_);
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
      {"a header the token module refuses", {{"Authorization", "bearer " + fresh}}, "", true},
      {"a token never issued", {{"Authorization", "Bearer " + never_issued}}, "", true},
      {"a signed-out token", {{"Authorization", "Bearer " + signed_out}}, "", true},
      {"a replaced token", {{"Authorization", "Bearer " + replaced}}, "", true},
      {"an expired token", {}, expired, true},
      {"a valid token in the header", {{"Authorization", "Bearer " + fresh}}, "", false},
      {"a valid token value", {}, fresh, false},
  };
  for (const auto& c : cases) {
    clock_->Advance(1000);  // a second of its own: the rate starts afresh
    CapturedStdout out;
    for (int i = 0; i < 10; ++i) {
      web::RawRequest raw;
      raw.method = "GET";
      raw.target = "/big?no=" + std::to_string(i) + "&a=" + big +
                   (c.token_value.empty() ? "" : "&token=" + Encoded(c.token_value));
      raw.headers = c.headers;
      auto request = web::Request::Parse(std::move(raw));
      ASSERT_TRUE(request.ok());
      router.Dispatch(**request);
    }
    std::string text = out.Text();
    out.Restore();
    size_t lines = 0, longest = 0, logged = 0;
    for (size_t p = 0, e; (e = text.find('\n', p)) != std::string::npos; p = e + 1) {
      const std::string_view line(text.data() + p, e - p);
      if (line.find("line(s) of requests") != std::string_view::npos) continue;  // the case before
      ++lines;
      longest = std::max(longest, line.size());
      if (line.find("[REQUEST_") != std::string_view::npos ||
          line.find("[RESPONSE_") != std::string_view::npos)
        ++logged;
    }
    if (c.bounded) {
      EXPECT_EQ(lines, 4u) << c.name << "\n" << text;  // the rate, then nothing
      EXPECT_GE(logged, 2u) << c.name << "\n" << text;
      EXPECT_LT(longest, 3 * platform::log::kUnsignedPartLimit + 100) << c.name << "\n" << text;
    } else {
      EXPECT_EQ(logged, 20u) << c.name;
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
  // The last bounded case let 4 of its lines through.
  EXPECT_NE(text.find("log line(s) of requests without a valid token left out"), std::string::npos)
      << text;
  router.UnsignedLines().SetRate(100);
}

// Without a token check on the request's way, a token that opens is not accepted by anything: the
// request line waits for a decision that never comes and is written bounded when the chain ends.
TEST_F(RequestLog, ATokenNothingCheckedIsBounded) {
  veskel::TokenAuth token;
  token.EncryptKey = "0123456789abcdef0123456789abcdef";
  token.Time = clock_;
  token.InitConfig();
  const std::string opens = token.EncryptToken("admin", "u1").GetString("token");
  web::Router router;
  router.Use(
      "/*", [&](web::Request& r, web::Next next) { LogRequest(r, std::move(next), ctx_, &token); });
  router.Any("/echo", [](web::Request& r) { r.Response().WriteText("ok"); });
  CapturedStdout out;
  web::RawRequest raw;
  raw.method = "GET";
  raw.target = "/echo?no=w&a=" + std::string(1000, 'v');
  raw.headers = {{"Authorization", "Bearer " + opens}};
  auto request = web::Request::Parse(std::move(raw));
  ASSERT_TRUE(request.ok());
  router.Dispatch(**request);
  std::string text = out.Text();
  out.Restore();
  const auto req = text.find("[REQUEST_w]");
  const auto resp = text.find("[RESPONSE_w]");
  ASSERT_NE(req, std::string::npos) << text;
  ASSERT_NE(resp, std::string::npos) << text;
  EXPECT_LT(req, resp);
  EXPECT_NE(text.find("bytes left out)]", req), std::string::npos) << text;
  EXPECT_EQ(text.find(std::string(300, 'v')), std::string::npos) << text;
}

}  // namespace
}  // namespace opsdesk::app::component::middle
