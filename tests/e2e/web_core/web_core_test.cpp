/*
 * Checks the server end to end through its HTTP interface. Each test starts its own ServerProcess
 * with chosen Settings, signs in where it needs a token, and compares answers against exact JSON
 * bodies built by Refusal and NotFound. The tests cover the bound route table, which paths the
 * token check guards with and without url-path, and how a token may be sent. They also cover
 * single and multiple sign-in, sign-out, the Redis cache mode, the request log and its debug
 * switch, CORS headers and the start-up checks of the token settings. Log checks first wait for a
 * later line with WaitForLog or LogLines and only then read with LogLinesNow, because the server's
 * log lags its answers.
 */
#include <gtest/gtest.h>

#include <chrono>
#include <memory>
#include <string>
#include <vector>

#include "e2e/web_core/route_list.h"
#include "e2e/web_core/server_process.h"
#include "platform/crypto/crypto.h"
#include "platform/json/writer.h"
#include "platform/redis/redis.h"
#include "support/http_text.h"
#include "support/services.h"

namespace opsdesk::e2e {
namespace {
using testing::UrlEncode;

// The message of every token refusal; its absence from a body is how these tests tell that the
// token check let a request through.
const std::string kFailMsg = "请求错误或登录超时";

// The exact body of a refusal with the given code, with kFailMsg as its msg and an empty data
// string; tests compare whole bodies against it.
std::string Refusal(int code) {
  return R"({"code":)" + std::to_string(code) + R"(,"msg":")" + kFailMsg + R"(","data":""})";
}
// The exact body of the no-route answer: NotFound("/nothing") gives {"code":404,"msg":"error
// page","data":"/nothing"}.
std::string NotFound(const std::string& path) {
  return R"({"code":404,"msg":"error page","data":")" + path + "\"}";
}

TEST(RouteTable, EveryRouteAnswersAndGetOnlyRoutesRefuseOtherMethods) {
  auto routes = AllRoutes();
  // The count pins the table: a route added or removed at start changes it, and this test fails
  // first.
  ASSERT_EQ(routes.size(), 147u);
  ServerProcess server(Settings{});
  ASSERT_TRUE(server.Running()) << server.Log();
  std::string token = server.SignIn();
  ASSERT_FALSE(token.empty()) << server.Log();
  for (const auto& r : routes) {
    // /debug flips the request-log switch and /user/logout ends the token, so each of them runs
    // once after the loop instead.
    if (r.path == "/user/logout" || r.path == "/debug") continue;  // below: they change state
    HttpAnswer a = server.Get(r.path, token);
    // Each route must be answered by its handler, with a non-empty body and no refusal.
    EXPECT_NE(a.status, 404) << r.path;
    EXPECT_NE(a.body, NotFound(r.path)) << r.path;
    EXPECT_FALSE(a.body.empty()) << r.path;
    EXPECT_EQ(a.body.find(kFailMsg), std::string::npos) << r.path;  // the token passed
    // A GET-only route answers a POST with the no-route page, because no route matches that
    // method.
    if (r.get_only) {
      HttpAnswer post = server.PostForm(r.path, "a=1", token);
      EXPECT_EQ(post.status, 404) << r.path;
      EXPECT_EQ(post.body, NotFound(r.path)) << r.path;
    }
  }
  // The switch starts on in a fresh server: the first call turns it off and the second turns it on
  // again.
  EXPECT_EQ(server.Get("/debug", token).body, "debug close ~!~ \n");
  EXPECT_EQ(server.Get("/debug", token).body, "debug open ~!~ \n");
  // Sign-out comes last, since it ends the token the loop used.
  EXPECT_EQ(server.Get("/user/logout", token).body,
            R"({"code":0,"msg":"success","data":"Logout success"})");

  // No route: the 404 page, and the status stays 404.
  HttpAnswer none = server.Get("/nothing");
  EXPECT_EQ(none.status, 404);
  EXPECT_EQ(none.body, NotFound("/nothing"));
}

TEST(RouteTable, WhatNeedsATokenWithoutUrlPath) {
  ServerProcess server(Settings{});
  ASSERT_TRUE(server.Running()) << server.Log();
  struct Case {
    const char* path;
    bool checked;
  };
  // checked marks paths that must answer an untokened GET with the exact -401 refusal; the others
  // must only not be refused. The last four spell /system/user/list with a dot-segment, a doubled
  // slash, a trailing slash and a percent-encoded l, and they are still guarded.
  const Case cases[] = {
      {"/system/user/list", true},
      {"/system/user", true},
      {"/system/user/index", false},
      {"/system/role/index", false},
      {"/system/user/delete/index", true},
      {"/system/user/get/index", true},
      {"/admin", true},
      {"/admin/index", true},
      {"/admin/restart", true},
      {"/admin/shutdown", true},
      {"/admin/welcome.html", false},
      {"/debug", true},
      {"/SendGM", true},
      {"/SendMail", true},
      {"/gm/downloadcdk/x", true},
      {"/user/logout", true},
      {"/login/submit", false},
      {"/main.html", false},
      {"/", false},
      {"/login", false},
      {"/welcome", false},
      {"/system/../system/user/list", true},
      {"/system//user/list", true},
      {"/system/user/list/", true},
      {"/system/user/%6Cist", true},
  };
  for (const auto& c : cases) {
    HttpAnswer a = server.Get(c.path);
    if (c.checked) {
      EXPECT_EQ(a.body, Refusal(-401)) << c.path;
    } else {
      EXPECT_EQ(a.body.find(kFailMsg), std::string::npos) << c.path << " " << a.body;
    }
  }
  // The unsigned /debug call was refused with -401. Had it run, the switch would be off and the
  // signed call below would answer "debug open".
  EXPECT_EQ(server.Get("/debug").body, Refusal(-401));  // the refused call flipped nothing
  EXPECT_EQ(server.Get("/debug", server.SignIn()).body, "debug close ~!~ \n");
}

TEST(RouteTable, UrlPathMovesPagesGroupAndSignIn) {
  Settings settings;
  settings.url_path = "/back";
  ServerProcess server(settings);
  ASSERT_TRUE(server.Running()) << server.Log();
  // With url-path /back the guarded pages move under that prefix and the unprefixed path finds no
  // route. SendGM, SendMail, the CDK download, /debug and /admin stay at the root and keep their
  // check.
  EXPECT_EQ(server.Get("/back/system/user/list").body, Refusal(-401));
  EXPECT_EQ(server.Get("/back/system/user").body, Refusal(-401));
  EXPECT_EQ(server.Get("/back/system/user/index").body.find(kFailMsg), std::string::npos);
  HttpAnswer unprefixed = server.Get("/system/user/list");
  EXPECT_EQ(unprefixed.status, 404);
  EXPECT_EQ(unprefixed.body, NotFound("/system/user/list"));
  for (const char* p : {"/SendGM", "/SendMail", "/gm/downloadcdk/x", "/debug", "/admin"})
    EXPECT_EQ(server.Get(p).body, Refusal(-401)) << p;
  EXPECT_EQ(server.Get("/back/main.html").body.find(kFailMsg), std::string::npos);
  EXPECT_EQ(server.Get("/back/admin/welcome.html").body.find(kFailMsg), std::string::npos);
  std::string token = server.SignIn();
  ASSERT_FALSE(token.empty()) << server.Log();
  // SignIn adds the prefix itself, so this token comes from /back/login/submit.
  EXPECT_EQ(server.Get("/back/system/user/list", token).body.find(kFailMsg), std::string::npos);
  EXPECT_EQ(server.Get("/back/system/user/get/5", token).status, 200);
  // After sign-out under the prefix, the same token is refused again.
  EXPECT_EQ(server.Get("/back/user/logout", token).body,
            R"({"code":0,"msg":"success","data":"Logout success"})");
  EXPECT_EQ(server.Get("/back/system/user/list", token).body, Refusal(-401));
}

// The token check compares its prefixes with the normalised request path: a configured prefix
// with a trailing or doubled slash must guard the same routes as the plain one.
TEST(RouteTable, UrlPathIsTakenInTheFormOfRequestPaths) {
  // Both spellings must behave as the plain /back; a fresh server is started for each.
  for (const char* url_path : {"/back/", "//back"}) {
    Settings settings;
    settings.url_path = url_path;
    ServerProcess server(settings);
    ASSERT_TRUE(server.Running()) << url_path << server.Log();
    for (const char* p :
         {"/back/system/user/list", "/back/system/config/list", "/back/user/logout"})
      EXPECT_EQ(server.Get(p).body, Refusal(-401)) << url_path << " " << p;
    EXPECT_EQ(server.Get("/back/system/user/index").body.find(kFailMsg), std::string::npos);
    EXPECT_EQ(server.Get("/back/admin/welcome.html").body.find(kFailMsg), std::string::npos);
    std::string token = server.SignIn();
    ASSERT_FALSE(token.empty()) << url_path << server.Log();
    EXPECT_EQ(server.Get("/back/system/user/list", token).body.find(kFailMsg), std::string::npos);
  }
}

TEST(TokenCheck, TransportTable) {
  ServerProcess server(Settings{});
  ASSERT_TRUE(server.Running()) << server.Log();
  std::string token = server.SignIn();
  ASSERT_FALSE(token.empty());
  struct Case {
    const char* name;
    std::string header;  // Authorization; "" for none
    std::string query;
    std::string answer;  // "" means: the handler ran
    const char* reason;  // the result in the AUTH line
  };
  // When an Authorization header is present it decides: a lower-case scheme is refused even when
  // the query holds a good token. Each refused case names the reason its AUTH log line must carry.
  const Case cases[] = {
      {"Bearer", "Bearer " + token, "", "", ""},
      {"query value", "", "?token=" + UrlEncode(token), "", ""},
      {"lower-case bearer wins over a good value", "bearer " + token, "?token=" + UrlEncode(token),
       Refusal(-401), "get token key fail"},
      {"Bearer alone", "Bearer", "", Refusal(-401), "get token key fail"},
      {"another scheme", "Token " + token, "", Refusal(-401), "get token key fail"},
      {"two blanks", "Bearer  " + token, "", Refusal(-99), "decode error"},
      {"nothing", "", "", Refusal(-401), "query token fail"},
      {"empty value", "", "?token=", Refusal(-401), "query token fail"},
      {"not base64", "Bearer %%%%", "", Refusal(-99), "decode error"},
  };
  int n = 0;
  for (const auto& c : cases) {
    // Each case gets its own request number, counting up from 5000, so its log lines can be told
    // apart from the others'.
    std::string no = std::to_string(5000 + n++);
    // A case with its own query appends the number after &, as in "?token=...&no=5002".
    std::string target =
        "/system/user/list" + (c.query.empty() ? "?no=" + no : c.query + "&no=" + no);
    std::vector<std::pair<std::string, std::string>> h;
    if (!c.header.empty()) h.emplace_back("Authorization", c.header);
    HttpAnswer a = server.Send("GET", target, h);
    // Refusals still answer with status 200; only the body tells them apart.
    EXPECT_EQ(a.status, 200) << c.name;
    if (c.answer.empty()) {
      EXPECT_EQ(a.body.find(kFailMsg), std::string::npos) << c.name << " " << a.body;
    } else {
      EXPECT_EQ(a.body, c.answer) << c.name;
      EXPECT_TRUE(server.WaitForLog("[RESPONSE_" + no + "]")) << c.name;  // AUTH comes first
      // WaitForLog above showed that the log has reached this request's RESPONSE line, and the
      // AUTH line is written before it, so reading without waiting is enough here.
      auto auth = server.LogLinesNow("[AUTH_");
      bool found = false;
      // The reason must sit on the AUTH line with this case's number, not just anywhere in the
      // log.
      for (const auto& line : auth)
        found = found || (line.find("no:" + no) != std::string::npos &&
                          line.find(c.reason) != std::string::npos);
      EXPECT_TRUE(found) << c.name << "\n" << server.Log();
    }
  }
  // No token text ever reaches the log.
  EXPECT_EQ(server.Log().find(token), std::string::npos);
}

TEST(TokenCheck, MultiLoginOnAndOff) {
  // With multi-login off, a second sign-in issues a new token, the first token is refused and a
  // "user auth error" line is logged. With it on, the same token comes back and keeps working.
  for (bool multi : {false, true}) {
    Settings settings;
    settings.multi_login = multi;
    ServerProcess server(settings);
    ASSERT_TRUE(server.Running()) << server.Log();
    std::string first = server.SignIn();
    std::string second = server.SignIn();
    ASSERT_FALSE(first.empty());
    if (multi) {
      EXPECT_EQ(first, second);
      EXPECT_EQ(server.Get("/system/user/list", first).body.find(kFailMsg), std::string::npos);
    } else {
      EXPECT_NE(first, second);
      EXPECT_EQ(server.Get("/system/user/list", first).body, Refusal(-401));
      EXPECT_FALSE(server.LogLines("user auth error").empty());
      EXPECT_EQ(server.Get("/system/user/list", second).body.find(kFailMsg), std::string::npos);
    }
  }
}

TEST(TokenCheck, LogoutEndsTheToken) {
  ServerProcess server(Settings{});
  ASSERT_TRUE(server.Running()) << server.Log();
  // This call is refused before any sign-in, because sign-out sits behind the token check.
  EXPECT_EQ(server.Get("/user/logout").body, Refusal(-401));  // sign-out needs a token
  std::string token = server.SignIn();
  EXPECT_EQ(server.Get("/user/logout", token).body,
            R"({"code":0,"msg":"success","data":"Logout success"})");
  // The number 6001 lets the test find this request's AUTH line.
  EXPECT_EQ(server.Get("/system/user/list?no=6001", token).body, Refusal(-401));
  bool found = false;
  ASSERT_TRUE(server.WaitForLog("[RESPONSE_6001]")) << server.Log();  // the AUTH line comes first
  for (const auto& l : server.LogLinesNow("no:6001"))
    found = found || l.find("login timeout or not login") != std::string::npos;
  EXPECT_TRUE(found) << server.Log();
  // A user key holding the delimiter signs in and keeps working.
  std::string other = server.SignIn("ad_min", "pw2");
  ASSERT_FALSE(other.empty());
  EXPECT_EQ(server.Get("/system/user/list", other).body.find(kFailMsg), std::string::npos);
  // Sign-in refusals of the hook come through unchanged.
  EXPECT_EQ(server.PostForm("/login/submit", "username=admin").body,
            R"({"code":-1,"msg":"用户名或密码为空","data":""})");
}

class RedisMode : public ::testing::Test {
 protected:
  // A client to the Redis database the server under test was given, so the test can read and edit
  // the server's own entries.
  static std::shared_ptr<platform::redis::Client> Redis(int db) {
    platform::redis::Options o;
    o.host = testing::services().redis_host;
    o.port = testing::services().redis_port;
    o.db = db;
    return std::make_shared<platform::redis::Client>(o);
  }
  // Milliseconds since the epoch, the unit this test compares with createTime and refreshTime.
  static int64_t NowMs() {
    using namespace std::chrono;
    return duration_cast<milliseconds>(system_clock::now().time_since_epoch()).count();
  }
};

TEST_F(RedisMode, RefreshBeforeAndAfterRefreshTime) {
  Settings settings;
  settings.cache_mode = 2;
  ServerProcess server(settings);
  ASSERT_TRUE(server.Running()) << server.Log();
  auto redis = Redis(server.RedisDb());
  std::string token = server.SignIn();
  ASSERT_FALSE(token.empty()) << server.Log();
  // In cache mode 2, sign-in stores the user's entry as JSON under Veskel:admin.
  auto stored = redis->Get("Veskel:admin");
  ASSERT_TRUE(stored.ok() && stored->has_value());
  auto entry = platform::json::Parse(**stored).value;
  // These two figures for a fresh entry are checked again after the refresh below, which must
  // restore them.
  EXPECT_EQ(entry["refreshTime"].get<int64_t>() - entry["createTime"].get<int64_t>(), 432000000);
  EXPECT_GT(redis->Command({"TTL", "Veskel:admin"})->integer, 863990);

  // refreshTime still ahead: the entry is read, not written.
  entry["createTime"] = 1000;
  entry["refreshTime"] = NowMs() + 3600000;
  ASSERT_TRUE(redis->SetEx("Veskel:admin", 100, platform::json::Write(entry)).ok());
  EXPECT_EQ(server.Get("/system/user/list", token).body.find(kFailMsg), std::string::npos);
  auto kept = platform::json::Parse(**redis->Get("Veskel:admin")).value;
  EXPECT_EQ(kept["createTime"].get<int64_t>(), 1000);
  EXPECT_LE(redis->Command({"TTL", "Veskel:admin"})->integer, 100);

  // refreshTime passed: the entry is rewritten with a full lifetime.
  entry["refreshTime"] = NowMs() - 1;
  ASSERT_TRUE(redis->SetEx("Veskel:admin", 100, platform::json::Write(entry)).ok());
  int64_t before = NowMs();
  EXPECT_EQ(server.Get("/system/user/list", token).body.find(kFailMsg), std::string::npos);
  auto moved = platform::json::Parse(**redis->Get("Veskel:admin")).value;
  // before was taken ahead of the request, so a rewritten entry has a createTime at or after it.
  EXPECT_GE(moved["createTime"].get<int64_t>(), before);
  EXPECT_EQ(moved["refreshTime"].get<int64_t>() - moved["createTime"].get<int64_t>(), 432000000);
  EXPECT_GT(redis->Command({"TTL", "Veskel:admin"})->integer, 863990);
  // The refresh line masks the uuid.
  auto lines = server.LogLines("[Veskel]refreshToken:");
  ASSERT_FALSE(lines.empty());
  // entry still holds the uuid read at sign-in, and that uuid must not appear in the refresh line.
  EXPECT_EQ(lines.back().find(entry["uuid"].get<std::string>()), std::string::npos);

  EXPECT_EQ(server.Get("/user/logout", token).body,
            R"({"code":0,"msg":"success","data":"Logout success"})");
  // Sign-out deletes the entry.
  EXPECT_FALSE(redis->Get("Veskel:admin")->has_value());
}

TEST_F(RedisMode, RedisDownAnswersMinus99AndTheServerKeepsServing) {
  Settings settings;
  settings.cache_mode = 2;
  // Nothing listens on port 1 of the loopback, so every cache call fails.
  settings.redis = "127.0.0.1:1,0";
  ServerProcess server(settings);
  ASSERT_TRUE(server.Running()) << server.Log();
  EXPECT_EQ(server.PostForm("/login/submit", "username=admin&passwd=pw").body,
            R"({"code":-99,"msg":"cache set error","data":""})");
  // A well-made token of the deployment's key still cannot be checked without the cache.
  auto cipher = platform::crypto::AesCbcEncrypt("admin_0123456789abcdef0123456789abcdef", kTestKey);
  ASSERT_TRUE(cipher.ok());
  std::string token = platform::crypto::Base64Encode(*cipher);
  // Repeated calls keep answering -99; the page and OPTIONS answers below show that the server
  // still serves.
  for (int i = 0; i < 3; ++i) EXPECT_EQ(server.Get("/system/user/list", token).body, Refusal(-99));
  EXPECT_EQ(server.Get("/system/user/index").body.find(kFailMsg), std::string::npos);
  EXPECT_EQ(server.Send("OPTIONS", "/system/user/list").status, 200);
}

TEST(RequestLog, LinesAndRefusalsWithTheSwitchOnAndOff) {
  ServerProcess server(Settings{});
  ASSERT_TRUE(server.Running()) << server.Log();
  std::string token = server.SignIn();
  ASSERT_FALSE(token.empty());
  // Sign-in lines: no password, no token.
  EXPECT_TRUE(server.WaitForLog("[url:/login/submit][params:map[username:admin]][data:]"))
      << server.Log();
  // WaitForLog above shows the sign-in lines are already written, so the absence of passwd here
  // cannot come from a lagging log.
  EXPECT_EQ(server.Log().find("passwd"), std::string::npos);

  // password, newPassword, salt and token are posted but must appear neither in the logged params
  // nor anywhere in the log. The params show keep and no in key order, not in the order they were
  // posted.
  HttpAnswer listed =
      server.PostForm("/system/user/list",
                      "no=42&keep=1&password=s3&newPassword=s4&salt=s5&token=" + UrlEncode(token));
  EXPECT_TRUE(server.WaitForLog("[RESPONSE_42]"));
  EXPECT_EQ(server.LogLines("[REQUEST_42][url:/system/user/list][params:map[keep:1 no:42]]").size(),
            1u)
      << server.Log();
  auto response = server.LogLines("[RESPONSE_42]");
  ASSERT_EQ(response.size(), 1u);
  // The RESPONSE line carries the answer body as its data.
  EXPECT_NE(response[0].find(
                "[url:/system/user/list][params:map[keep:1 no:42]][data:" + listed.body + "]"),
            std::string::npos)
      << response[0];
  for (const char* secret : {"s3", "s4", "s5"})
    EXPECT_EQ(server.Log().find(secret), std::string::npos) << secret;

  // Without "no" both lines carry the same start time.
  server.Get("/system/user/index?x=1");
  // Two lines hold this URL and these params: the REQUEST line and the RESPONSE line.
  auto req = server.LogLines("[url:/system/user/index][params:map[x:1]]", 2);
  ASSERT_EQ(req.size(), 2u);
  // Without a no parameter the line number is the start time. It is cut from between "[REQUEST_"
  // (nine characters) and the next ], then looked for in the RESPONSE line.
  std::string stamp = req[0].substr(req[0].find("[REQUEST_") + 9);
  stamp = stamp.substr(0, stamp.find(']'));
  EXPECT_NE(req[1].find("[RESPONSE_" + stamp + "]"), std::string::npos);
  EXPECT_NE(req[1].find("[data:]"), std::string::npos);  // an area page logs no data

  const std::string refused = R"({"code":-99,"msg":"Request Method is ERROR! ","data":""})";
  // With the switch on, PUT, DELETE, PATCH and a lower-case get are refused with -99 and status
  // 200, and they log nothing.
  for (const char* method : {"PUT", "DELETE", "PATCH", "get"}) {
    HttpAnswer a =
        server.Send(method, "/system/user/list?no=7001", {{"Authorization", "Bearer " + token}});
    EXPECT_EQ(a.status, 200) << method;
    EXPECT_EQ(a.body, refused) << method;
  }
  // Searched as the lines' own number ("_7001]"): a number made of the start time may hold the
  // same digits.
  EXPECT_TRUE(server.LogLinesNow("_7001]").empty());

  // The call that turns the switch off wrote its request line, and no response line.
  EXPECT_EQ(server.Get("/debug?no=7002", token).body, "debug close ~!~ \n");
  // LogLines waits for the request line, after which the response line can be checked without
  // waiting.
  EXPECT_EQ(server.LogLines("[REQUEST_7002]").size(), 1u);
  EXPECT_TRUE(server.LogLinesNow("[RESPONSE_7002]").empty());

  // Switch off: no lines; every method passes on to the token check and the handler.
  HttpAnswer put_no_token = server.Send("PUT", "/system/user/list?no=7003");
  // With the switch off, the method refusal no longer applies: the untokened PUT answers a
  // different, plain-text body, and the tokened PUT is neither refused nor empty.
  EXPECT_EQ(put_no_token.body, "Request Method is ERROR! \n");
  HttpAnswer put_token =
      server.Send("PUT", "/system/user/list?no=7004", {{"Authorization", "Bearer " + token}});
  EXPECT_NE(put_token.body, refused);
  EXPECT_EQ(put_token.body.find(kFailMsg), std::string::npos);
  EXPECT_FALSE(put_token.body.empty());
  server.Get("/system/user/list?no=7005", token);
  EXPECT_EQ(server.Get("/debug?no=7006", token).body, "debug open ~!~ \n");
  // None of the calls made while the switch was off, nor the one that turned it back on, wrote a
  // line.
  for (const char* no : {"7003", "7004", "7005", "7006"})
    EXPECT_TRUE(server.LogLinesNow("_" + std::string(no) + "]").empty()) << no;
  server.Get("/system/user/list?no=7007", token);
  // Once the switch is back on, lines are written again.
  EXPECT_TRUE(server.WaitForLog("[RESPONSE_7007]"));
}

TEST(Cors, HeadersAndOptions) {
  ServerProcess server(Settings{});
  ASSERT_TRUE(server.Running()) << server.Log();
  const std::string defaults =
      "Origin,Content-Type,Accept,User-Agent,Cookie,Authorization,X-Auth-Token,X-Requested-With";
  // A preflight request carrying an Origin and a list of requested headers.
  HttpAnswer opt = server.Send("OPTIONS", "/system/user/list?no=8001",
                               {{"Origin", "http://ops.example.test"},
                                {"Access-Control-Request-Headers", "X-Custom, Authorization"}});
  EXPECT_EQ(opt.status, 200);
  EXPECT_TRUE(opt.body.empty()) << opt.body;
  EXPECT_EQ(opt.Header("access-control-allow-origin"), "http://ops.example.test");
  EXPECT_EQ(opt.Header("access-control-allow-credentials"), "true");
  EXPECT_EQ(opt.Header("access-control-max-age"), "3628800");
  EXPECT_EQ(opt.Header("access-control-allow-methods"),
            "GET,PUT,POST,DELETE,PATCH,HEAD,CONNECT,OPTIONS,TRACE");
  // Requested headers are added to the defaults only when they are not already there:
  // Authorization is, so only X-Custom is appended.
  EXPECT_EQ(opt.Header("access-control-allow-headers"), defaults + ",X-Custom");
  EXPECT_EQ(opt.Header("access-control-expose-headers"), "");
  // A lower-case OPTIONS to a path with no route still answers 200.
  EXPECT_EQ(server.Send("options", "/nothing/at/all").status, 200);
  // The preflight wrote no request log line.
  EXPECT_TRUE(server.LogLinesNow("8001").empty());

  struct Case {
    std::vector<std::pair<std::string, std::string>> headers;
    const char* origin;
  };
  const Case cases[] = {
      {{}, "*"},
      {{{"Referer", "http://a.example.test/x/page.html"}}, "http://a.example.test/x"},
      {{{"Origin", "http://o.test"}, {"Referer", "http://r.test/p"}}, "http://o.test"},
  };
  for (const auto& c : cases) {
    HttpAnswer a = server.Send("GET", "/system/user/list", c.headers);
    // Refused answers carry the CORS headers too, with the default allowed headers.
    EXPECT_EQ(a.body, Refusal(-401));
    EXPECT_EQ(a.Header("access-control-allow-origin"), c.origin);
    EXPECT_EQ(a.Header("access-control-allow-headers"), defaults);
  }
}

TEST(StartUp, RefusesBadTokenSettings) {
  struct Case {
    const char* name;
    Settings settings;
    const char* line;
  };
  // Settings with the given cache mode and encrypt key; a key of "-" leaves the key line out of
  // the configuration.
  auto with = [](int mode, std::string key) {
    Settings s;
    s.cache_mode = mode;
    s.key = std::move(key);
    return s;
  };
  // Settings with only url-path changed.
  auto at = [](std::string url_path) {
    Settings s;
    s.url_path = std::move(url_path);
    return s;
  };
  // Each case must stop the start. url-path without its leading slash, or with a {} parameter, is
  // refused. Cache modes 3 and -1 are refused, while modes 1 and 2 start in other tests. A missing
  // key or one of 20 characters is refused, while the 32-character kTestKey starts.
  const Case cases[] = {
      {"url-path without its slash", at("back"), "url-path must be"},
      {"url-path with a parameter", at("/b/{x}"), "url-path must be"},
      {"cache mode 3", with(3, kTestKey), "[Veskel]CacheMode set error"},
      {"cache mode -1", with(-1, kTestKey), "[Veskel]CacheMode set error"},
      {"no key", with(1, "-"), "[Veskel]EncryptKey set error"},
      {"key of 20", with(1, "abcdefghij0123456789"), "[Veskel]EncryptKey set error"},
  };
  for (const auto& c : cases) {
    ServerProcess server(c.settings);
    // The process exits during start, so the constructor reaps it and Running is false.
    EXPECT_FALSE(server.Running()) << c.name;
    EXPECT_NE(server.Log().find(c.line), std::string::npos) << c.name << server.Log();
    // The refusal lines must not print the key.
    EXPECT_EQ(server.Log().find(kTestKey), std::string::npos) << c.name;
  }
}

}  // namespace
}  // namespace opsdesk::e2e
