// Operators, roles and menus, the sign-in hooks, pages, /debug and the status pages: the whole
// route table in process (router::Start), on a fresh MariaDB schema loaded with sql/schema.sql and
// sql/seed.sql, signed in through the real sign-in path.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <fstream>
#include <functional>
#include <sstream>
#include <stdexcept>

#include "app/component/started/started.h"
#include "app/constants/constants.h"
#include "app/context/context.h"
#include "app/service/user/signin_throttle.h"
#include "platform/config/config.h"
#include "platform/crypto/crypto.h"
#include "platform/json/writer.h"
#include "platform/mysql/mysql.h"
#include "platform/redis/redis.h"
#include "platform/time/time.h"
#include "platform/web/router.h"
#include "router/router.h"
#include "support/mysql_fixture.h"
#include "support/pinned_zone.h"
#include "support/services.h"
#include "support/sink_capture.h"
#include "veskel/token_auth.h"

namespace opsdesk {
namespace {

namespace mysql = platform::mysql;
namespace web = platform::web;
namespace json = platform::json;

constexpr int64_t kNowMs = 1709618828000;  // 2024-03-05 01:07:08 in New York
constexpr const char* kNow = "2024-03-05 01:07:08";
constexpr const char* kAdminPassword = "s3cret-admin";

std::string ReadFile(const std::string& path) {
  std::ifstream in(path);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

std::string Md5(const std::string& text) { return *platform::crypto::Md5Hex(text); }

struct Answer {
  int status = 0;
  std::string body;
  std::string content_type;
  json::Value Json() const { return json::Parse(body).value; }
};

class Operators : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    testing::PinZone(testing::kTestZone);
    clock_ = std::make_shared<platform::time::ManualClock>(kNowMs);
    schema_ = new testing::MysqlSchema("opsui");
    auto link = mysql::ParseLink(schema_->Link());
    auto db = mysql::Db::Open(*link);
    auto snap = platform::config::Parse(
        "url-path = \"\"\n[setting]\ntitle = \"Ops <&> Desk\"\n[database]\nlink = \"" +
        schema_->Link() +
        "\"\n[veskel]\nencrypt-key = \"k3y-for-operator-tests-only-32by\"\ncache-mode = 1\n");
    app::component::started::StartLog(db.get(), **snap);
    router_ = new web::Router();
    ctx_ = app::MakeContext(*snap, nullptr, clock_);
    ctx_->mysql = db;
    ASSERT_TRUE(router::Start(*router_, *ctx_));
    // A route that fails, for the 500 status page.
    router_->Any("/boom",
                 [](web::Request&) { throw std::runtime_error("db password=hunter2 leaked"); });
    router_->Any("/boom.html",
                 [](web::Request&) { throw std::runtime_error("db password=hunter2 leaked"); });
  }
  static void TearDownTestSuite() {
    delete router_;
    ctx_.reset();
    delete schema_;
  }
  void SetUp() override {
    schema_->Exec(
        "TRUNCATE sys_user; TRUNCATE sys_user_role; TRUNCATE sys_role; TRUNCATE sys_role_menu;"
        "TRUNCATE sys_menu; TRUNCATE sys_department; TRUNCATE sys_log;");
    schema_->Exec(ReadFile(testing::RepoRoot() + "/sql/seed.sql"));
    schema_->Exec("UPDATE sys_user SET salt = 'pepper', password = MD5(CONCAT('" +
                  std::string(kAdminPassword) + "', 'pepper')) WHERE username = 'admin'");
    ctx_->debug.store(true);
  }

  static Answer Call(const std::string& target, const std::string& body = "",
                     const std::string& token = "", const std::string& method = "POST",
                     web::Router* routes = router_) {
    web::RawRequest raw;
    raw.method = method;
    raw.target = target;
    raw.body = body;
    raw.headers.push_back({"Content-Type", "application/x-www-form-urlencoded"});
    if (!token.empty()) raw.headers.push_back({"Authorization", "Bearer " + token});
    auto req = web::Request::Parse(std::move(raw));
    EXPECT_TRUE(req.ok()) << req.error();
    routes->Dispatch(**req);
    const auto& r = (*req)->Response();
    return {r.Status(), r.Body(), r.Header("Content-Type")};
  }
  static std::string SignIn(const std::string& user, const std::string& password) {
    auto a = Call("/login/submit", "username=" + user + "&passwd=" + password);
    auto j = a.Json();
    EXPECT_EQ(j.value("code", -1), 0) << a.body;
    return j["data"].value("token", "");
  }
  static std::string Admin() { return SignIn("admin", kAdminPassword); }
  // The token a sign-in on a router of its own hands back, "" when it is refused.
  static std::string TokenOf(web::Router& routes, const std::string& user,
                             const std::string& password) {
    return Call("/login/submit", "username=" + user + "&passwd=" + password, "", "POST", &routes)
        .Json()["data"]
        .value("token", "");
  }
  // An operator (user type 2) with a known password.
  static void AddOperator(int id, const std::string& name, int enable = 1) {
    schema_->Exec(
        "INSERT INTO sys_user (id, uuid, username, password, salt, real_name, user_type, enable) "
        "VALUES (" +
        std::to_string(id) + ", 'u-" + name + "', '" + name + "', MD5(CONCAT('pw-" + name +
        "', 'salt" + name + "')), 'salt" + name + "', 'Real " + name + "', 2, " +
        std::to_string(enable) + ")");
  }
  static std::string Q(const std::string& sql) { return schema_->Query(sql); }

  // A router of its own on the suite's schema, with the token cache in mode 1 or 2 (Redis db 3, the
  // names' entries removed first) and multi-login as given; its sign-in throttle starts empty.
  static std::shared_ptr<app::Context> Start(web::Router& routes, int mode, bool multi_login,
                                             const std::vector<std::string>& names = {}) {
    auto snap = platform::config::Parse(
        "url-path = \"\"\n[veskel]\nencrypt-key = \"k3y-for-operator-tests-only-32by\"\n"
        "cache-mode = " +
        std::to_string(mode) + "\nmulti-login = " + (multi_login ? "true" : "false") + "\n");
    EXPECT_TRUE(snap.ok());
    auto ctx = app::MakeContext(*snap, nullptr);
    ctx->mysql = ctx_->mysql;
    platform::redis::Options o;
    o.host = testing::services().redis_host;
    o.port = testing::services().redis_port;
    o.db = 3;
    ctx->redis = std::make_shared<platform::redis::Client>(o);
    for (const auto& name : names) (void)ctx->redis->Del("Veskel:" + name);
    EXPECT_TRUE(router::Start(routes, *ctx));
    return ctx;
  }

  static testing::MysqlSchema* schema_;
  static web::Router* router_;
  static inline std::shared_ptr<app::Context> ctx_;  // outlives the router, whose routes use it
  static inline std::shared_ptr<platform::time::ManualClock> clock_;
};
testing::MysqlSchema* Operators::schema_ = nullptr;
web::Router* Operators::router_ = nullptr;

const std::string kOk = R"({"code":0,"msg":"success","data":""})";
std::string FailOf(const std::string& msg) {
  return R"({"code":-1,"msg":")" + msg + R"(","data":""})";
}

TEST_F(Operators, SignInRefusalsComeInOrder) {
  AddOperator(5, "off", 0);
  schema_->Exec(
      "INSERT INTO sys_user (id, username, password, salt, enable) VALUES "
      "(6, 'upper', UPPER(MD5('pwsalt')), 'salt', 1)");
  struct Case {
    std::string body, want;
  };
  const std::vector<Case> cases = {
      {"username=admin", FailOf("用户名或密码为空")},
      {"passwd=x", FailOf("用户名或密码为空")},
      {"username=nobody&passwd=x", FailOf("用户名或密码错误.")},
      // The account state is tested before the password.
      {"username=off&passwd=wrong", FailOf("账号状态异常，请联系管理员")},
      {"username=off&passwd=pw-off", FailOf("账号状态异常，请联系管理员")},
      {"username=admin&passwd=wrong", FailOf("用户名或者密码错误!")},
      {"username=upper&passwd=pw",
       FailOf("用户名或者密码错误!")},  // the digest is compared exactly
  };
  for (const auto& c : cases) EXPECT_EQ(Call("/login/submit", c.body).body, c.want) << c.body;
  EXPECT_EQ(Q("SELECT COUNT(*) FROM sys_log"), "0\n");

  const std::string before = Q("SELECT * FROM sys_user WHERE id = 1");
  std::string token = Admin();
  EXPECT_EQ(token.size(), 64u);
  EXPECT_EQ(Q("SELECT * FROM sys_user WHERE id = 1"), before);  // the row is not written
  EXPECT_EQ(Q("SELECT log_type, oper_table, oper_id, oper_type, oper_remark, update_id, create_id, "
              "update_time "
              "FROM sys_log"),
            std::string("1\tsys_user\t1\t登录\t\t1\t1\t") + kNow + "\n");
}

TEST_F(Operators, PasswordChangeThenSignIn) {
  std::string token = Admin();
  EXPECT_EQ(Call("/system/user/password", "password=wrong&newPassword=n3w", token).body,
            FailOf("原密码错误"));
  EXPECT_EQ(Call("/system/user/password", "password=" + std::string(kAdminPassword), token).body,
            FailOf("参数错误"));
  EXPECT_EQ(Call("/system/user/password",
                 "password=" + std::string(kAdminPassword) + "&newPassword=n3w", token)
                .body,
            kOk);
  EXPECT_EQ(Q("SELECT password, salt, update_time FROM sys_user WHERE id = 1"),
            Md5("n3wpepper") + "\tpepper\t" + kNow + "\n");
  EXPECT_EQ(Call("/system/user/info", "", token).Json()["code"], 0);  // the token stays valid
  EXPECT_EQ(Call("/login/submit", "username=admin&passwd=" + std::string(kAdminPassword)).body,
            FailOf("用户名或者密码错误!"));
  EXPECT_FALSE(SignIn("admin", "n3w").empty());
  // No password without a sign-in.
  EXPECT_EQ(Call("/system/user/password", "password=a&newPassword=b").Json()["code"], -401);
}

TEST_F(Operators, SaveDigestsANewPasswordAndKeepsItOnAnEmptyOne) {
  std::string token = Admin();
  EXPECT_EQ(Call("/system/user/save",
                 "username=carol&password=pa55&salt=posted&uuid=posted&realName=Carol&userType=2&"
                 "enable=1&departId=1",
                 token)
                .body,
            kOk);
  auto row = Q("SELECT id, password, salt, uuid, create_id FROM sys_user WHERE username = 'carol'");
  std::vector<std::string> f;
  std::stringstream ss(row.substr(0, row.size() - 1));
  for (std::string x; std::getline(ss, x, '\t');) f.push_back(x);
  ASSERT_EQ(f.size(), 5u) << row;
  EXPECT_EQ(f[2].size(), 32u);
  EXPECT_NE(f[2], "posted");
  EXPECT_EQ(f[1], Md5("pa55" + f[2]));
  EXPECT_EQ(f[3].size(), 32u);
  EXPECT_NE(f[3], "posted");
  EXPECT_EQ(f[4], "1");
  EXPECT_FALSE(SignIn("carol", "pa55").empty());
  // The log row's copy carries neither password nor salt.
  EXPECT_EQ(Q("SELECT COUNT(*) FROM sys_log WHERE oper_type = '插入' AND oper_remark LIKE "
              "'%\"password\":\"\",\"salt\":\"\"%'"),
            "1\n");

  // An edit without a password keeps the stored pair; one with a password makes a new salt.
  const std::string id = f[0];
  EXPECT_EQ(Call("/system/user/save", "id=" + id + "&password=&realName=Carol+B", token).body, kOk);
  EXPECT_EQ(Q("SELECT password, salt, real_name FROM sys_user WHERE id = " + id),
            f[1] + "\t" + f[2] + "\tCarol B\n");
  EXPECT_EQ(Call("/system/user/save", "id=" + id + "&password=other", token).body, kOk);
  auto salt = Q("SELECT salt FROM sys_user WHERE id = " + id);
  EXPECT_NE(salt, f[2] + "\n");
  EXPECT_EQ(Q("SELECT password FROM sys_user WHERE id = " + id),
            Md5("other" + salt.substr(0, 32)) + "\n");

  // Records leave the server without password and salt, in every answer.
  const std::vector<std::string> targets = {
      "/system/user/get?id=" + id, "/system/user/list", "/system/user/page?page=1&rows=10",
      "/system/user/jqgrid?page=1&rows=10", "/system/user/info"};
  for (const auto& target : targets) {
    auto body = Call(target, "", token).body;
    EXPECT_NE(body.find(R"("password":"","salt":"")"), std::string::npos) << target << " " << body;
    EXPECT_EQ(body.find(salt.substr(0, 32)), std::string::npos) << target;
  }
  EXPECT_EQ(Call("/system/user/save", "username=carol&password=x", token).body,
            FailOf("保存失败"));  // taken name
}

TEST_F(Operators, PageShowsTheDepartmentAndFilters) {
  AddOperator(2, "dan");
  schema_->Exec("UPDATE sys_user SET depart_id = 99 WHERE id = 2");
  std::string token = Admin();
  auto j = Call("/system/user/page?page=1&rows=10&orderBy=id+desc", "", token).Json();
  ASSERT_EQ(j["code"], 0) << j.dump();
  EXPECT_EQ(j["data"]["records"], 2);
  EXPECT_EQ(j["data"]["rows"][0]["username"], "dan");
  EXPECT_EQ(j["data"]["rows"][0]["departName"], "");  // no such department
  EXPECT_EQ(j["data"]["rows"][1]["departName"], "运营中心");
  struct Case {
    std::string query;
    int records;
  };
  for (const Case& c : std::vector<Case>{{"userType=1", 1},
                                         {"userType=0", 2},
                                         {"userType=abc", 2},
                                         {"departId=1", 1},
                                         {"username=an", 1},
                                         {"realName=Real", 1}}) {
    auto p = Call("/system/user/page?page=1&rows=10&" + c.query, "", token).Json();
    EXPECT_EQ(p["data"]["records"], c.records) << c.query;
  }
}

// The secret columns order nothing: an order by them would tell their values a bit at a time.
TEST_F(Operators, ListsCannotBeOrderedBySecretColumns) {
  for (int id = 2; id <= 5; ++id) AddOperator(id, std::string(1, static_cast<char>('a' + id)));
  std::string token = Admin();
  auto ids = [&](const std::string& target) {
    auto j = Call(target, "", token).Json();
    const auto& rows = j["data"].is_array() ? j["data"] : j["data"]["rows"];
    std::string out;
    for (const auto& r : rows) out += std::to_string(r["id"].get<int64_t>()) + ",";
    return out;
  };
  for (const std::string list : {"/system/user/list?", "/system/user/page?page=1&rows=10&"}) {
    const std::string unordered = ids(list);
    ASSERT_EQ(ids(list + "orderBy=username+desc"), "5,4,3,2,1,") << list;  // orders still work
    for (const char* order :
         {"password", "password+desc", "salt+asc", "salt+desc", "t.password", "id,password+desc"}) {
      EXPECT_EQ(ids(list + "orderBy=" + order), unordered) << list << order;
    }
  }
}

TEST_F(Operators, DeletingAnOperatorEndsTheirSignIn) {
  AddOperator(2, "erin");
  std::string admin = Admin();
  std::string erin = SignIn("erin", "pw-erin");
  EXPECT_EQ(Call("/system/user/info", "", erin).Json()["data"]["username"], "erin");
  EXPECT_EQ(Call("/system/user/delete/2", "", admin).body, kOk);
  EXPECT_EQ(Call("/system/user/info", "", erin).Json()["code"], -401);
  EXPECT_EQ(Call("/user/logout", "", erin).Json()["code"], -401);
  EXPECT_EQ(
      Q("SELECT COUNT(*) FROM sys_log WHERE oper_type = '删除' AND oper_id = 2 AND update_id = 1"),
      "1\n");
  EXPECT_EQ(Call("/system/user/delete/2", "", admin).body, FailOf("记录不存在"));
}

TEST_F(Operators, OwnRecordOfAnOperatorRemovedBehindTheirBack) {
  AddOperator(2, "fay");
  std::string fay = SignIn("fay", "pw-fay");
  schema_->Exec("DELETE FROM sys_user WHERE id = 2");
  for (const char* target : {"/system/user/info", "/system/user/menu", "/system/user/password"}) {
    EXPECT_EQ(Call(target, "password=a&newPassword=b", fay).body, FailOf("登录异常")) << target;
  }
  // Sign-out refused by the hook: nothing written, the token stays.
  auto out = Call("/user/logout", "", fay);
  EXPECT_EQ(out.status, 200);
  EXPECT_EQ(out.body, "");
  EXPECT_EQ(Q("SELECT COUNT(*) FROM sys_log WHERE oper_type = '登出'"), "0\n");
}

TEST_F(Operators, SignOutLogsAndEndsTheToken) {
  std::string token = Admin();
  EXPECT_EQ(Call("/user/logout", "", token).body,
            R"({"code":0,"msg":"success","data":"Logout success"})");
  EXPECT_EQ(Q("SELECT log_type, oper_id, oper_remark FROM sys_log WHERE oper_type = '登出'"),
            "1\t1\t\n");
  EXPECT_EQ(Call("/system/user/info", "", token).Json()["code"], -401);
}

// The token check resolves the operator once; the handlers that read it (the own record, the
// operator stamp of a change, the sign-out's log row) take it from the request. The token module
// reads its clock once per cache entry it looks up, so the clock counts the lookups.
TEST_F(Operators, TheTokenIsLookedUpOncePerRequest) {
  std::string token = Admin();
  AddOperator(2, "hal");
  int lookups = 0;
  ctx_->token->Clock = [&lookups] {
    ++lookups;
    return platform::time::NowMs();
  };
  struct Case {
    const char* target;
    const char* body;
  };
  const Case cases[] = {
      {"/system/user/info", ""},
      {"/system/user/menu", ""},
      {"/system/department/save", "name=Ops&parentId=0"},
      {"/system/user/delete", "id=2"},
      {"/user/logout", ""},
  };
  for (const auto& c : cases) {
    lookups = 0;
    auto a = Call(c.target, c.body, token);
    EXPECT_EQ(a.Json()["code"], 0) << c.target << " " << a.body;
    EXPECT_EQ(lookups, 1) << c.target;
  }
  ctx_->token->Clock = nullptr;
}

// With the token cache in Redis, the route binding hands the token sign-in the context's client,
// and a request that reads its operator still looks its token up once.
TEST_F(Operators, TheRedisTokenCacheIsTheContextsClient) {
  web::Router routes;
  auto ctx = Start(routes, 2, false, {"admin"});
  auto signed_in = Call("/login/submit", "username=admin&passwd=" + std::string(kAdminPassword), "",
                        "POST", &routes)
                       .Json();
  ASSERT_EQ(signed_in.value("code", -1), 0) << signed_in;
  const std::string token = signed_in["data"].value("token", "");
  auto entry = ctx->redis->Get("Veskel:admin");
  ASSERT_TRUE(entry.ok()) << entry.error();
  EXPECT_TRUE(entry->has_value());  // the sign-in wrote the entry through the context's client

  int lookups = 0;
  ctx->token->Clock = [&lookups] {
    ++lookups;
    return platform::time::NowMs();
  };
  auto info = Call("/system/user/info", "", token, "POST", &routes).Json();
  EXPECT_EQ(info["code"], 0) << info;
  EXPECT_EQ(info["data"]["username"], "admin");
  EXPECT_EQ(lookups, 1);
  ctx->token->Clock = nullptr;
  (void)ctx->redis->Del("Veskel:admin");
}

// A token belongs to one operator record: a rename ends the operator's tokens, a repeated sign-in
// (multi-login) hands back a live token only to the record that holds it, and disabling or
// deleting ends every token of the record, also one issued under a name it no longer carries. In
// both token caches.
TEST_F(Operators, TokensBelongToTheOperatorRecordNotToItsName) {
  for (int mode : {1, 2}) {
    SCOPED_TRACE("cache mode " + std::to_string(mode));
    const std::string m = std::to_string(mode);
    const std::string alice = "alice" + m, old_name = "alice_old" + m, older = "alice_older" + m;
    web::Router routes;
    auto ctx = Start(routes, mode, true, {"admin", alice, old_name, older});
    auto call = [&](const std::string& target, const std::string& body, const std::string& t) {
      return Call(target, body, t, "POST", &routes);
    };
    auto sign_in = [&](const std::string& user, const std::string& password) {
      return TokenOf(routes, user, password);
    };
    auto id_of = [&](const std::string& t) {
      auto j = call("/system/user/info", "", t).Json();
      return j["code"] == 0 ? j["data"]["id"].get<int64_t>() : j["code"].get<int64_t>();
    };
    const int first = 10 + mode * 10;  // ids of their own in each mode
    AddOperator(first, alice);
    const std::string admin = sign_in("admin", kAdminPassword);
    const std::string before_rename = sign_in(alice, "pw-" + alice);
    ASSERT_EQ(id_of(before_rename), first);

    // A rename ends its tokens; a new operator of the old name gets a token of its own.
    ASSERT_EQ(
        call("/system/user/save", "id=" + std::to_string(first) + "&username=" + old_name, admin)
            .body,
        kOk);
    EXPECT_EQ(id_of(before_rename), -401);
    ASSERT_EQ(call("/system/user/save",
                   "username=" + alice + "&password=pw-new&userType=2&enable=1&realName=New", admin)
                  .body,
              kOk);
    const std::string fresh = sign_in(alice, "pw-new");
    EXPECT_NE(fresh, before_rename);
    EXPECT_EQ(id_of(fresh), first + 1);
    EXPECT_EQ(id_of(before_rename), -401);

    // A token issued under a name that its record no longer carries (renamed behind the server's
    // back, as one left from before) ends at its next use.
    const std::string renamed = sign_in(old_name, "pw-" + alice);
    ASSERT_EQ(id_of(renamed), first);
    schema_->Exec("UPDATE sys_user SET username = '" + older +
                  "' WHERE id = " + std::to_string(first));
    EXPECT_EQ(id_of(renamed), -401);
    schema_->Exec("UPDATE sys_user SET username = '" + old_name +
                  "' WHERE id = " + std::to_string(first));
    EXPECT_EQ(id_of(renamed), -401);  // ended, not merely refused while the names differ
    // The same for one disabled behind the server's back.
    const std::string off = sign_in(old_name, "pw-" + alice);
    ASSERT_EQ(id_of(off), first);
    schema_->Exec("UPDATE sys_user SET enable = 0 WHERE id = " + std::to_string(first));
    EXPECT_EQ(id_of(off), -401);
    schema_->Exec("UPDATE sys_user SET enable = 1 WHERE id = " + std::to_string(first));
    EXPECT_EQ(id_of(off), -401);

    // Disabled, then enabled again: its tokens stay ended; deleted: the same.
    const std::string again = sign_in(old_name, "pw-" + alice);
    ASSERT_EQ(id_of(again), first);
    ASSERT_EQ(call("/system/user/save", "id=" + std::to_string(first) + "&enable=2", admin).body,
              kOk);
    ASSERT_EQ(call("/system/user/save", "id=" + std::to_string(first) + "&enable=1", admin).body,
              kOk);
    EXPECT_EQ(id_of(again), -401);
    const std::string last = sign_in(old_name, "pw-" + alice);
    ASSERT_EQ(id_of(last), first);
    ASSERT_EQ(call("/system/user/delete", "id=" + std::to_string(first), admin).body, kOk);
    EXPECT_EQ(id_of(last), -401);
    EXPECT_EQ(id_of(fresh), first + 1);  // the new operator's token is its own
  }
}

// A password set by another operator ends every token of the operator; one's own change keeps the
// session it was made from and ends the others (with multi-login, where the sessions share one
// token, that session is handed the token it goes on with).
TEST_F(Operators, APasswordResetEndsTheTokensOwnChangeKeepsTheSession) {
  AddOperator(2, "erin");
  const std::string admin = Admin();
  const std::string erin = SignIn("erin", "pw-erin");
  ASSERT_EQ(Call("/system/user/info", "", erin).Json()["code"], 0);
  ASSERT_EQ(Call("/system/user/save", "id=2&password=reset-by-admin", admin).body, kOk);
  EXPECT_EQ(Call("/system/user/info", "", erin).Json()["code"], -401);
  // An edit that sets no password ends nothing.
  const std::string after = SignIn("erin", "reset-by-admin");
  ASSERT_EQ(Call("/system/user/save", "id=2&password=&realName=Erin", admin).body, kOk);
  EXPECT_EQ(Call("/system/user/info", "", after).Json()["code"], 0);
  // Without multi-login its own change has no other token to end, and keeps its own.
  EXPECT_EQ(Call("/system/user/password", "password=reset-by-admin&newPassword=own", after).body,
            kOk);
  EXPECT_EQ(Call("/system/user/info", "", after).Json()["code"], 0);
  ASSERT_EQ(Call("/system/user/save", "id=1&password=" + std::string(kAdminPassword), admin).body,
            kOk);
  EXPECT_EQ(Call("/system/user/info", "", admin).Json()["code"], 0);

  for (int mode : {1, 2}) {
    SCOPED_TRACE("multi-login, cache mode " + std::to_string(mode));
    web::Router routes;
    auto ctx = Start(routes, mode, true, {"admin", "erin"});
    auto call = [&](const std::string& target, const std::string& body, const std::string& t) {
      return Call(target, body, t, "POST", &routes);
    };
    auto sign_in = [&](const std::string& user, const std::string& password) {
      return TokenOf(routes, user, password);
    };
    schema_->Exec(
        "UPDATE sys_user SET salt = 'salterin', password = MD5('pw-erinsalterin') "
        "WHERE id = 2");
    const std::string multi_admin = sign_in("admin", kAdminPassword);
    const std::string shared = sign_in("erin", "pw-erin");
    ASSERT_EQ(sign_in("erin", "pw-erin"), shared);  // two sessions, one token
    auto changed =
        call("/system/user/password", "password=pw-erin&newPassword=pw-erin", shared).Json();
    ASSERT_EQ(changed["code"], 0) << changed;
    const std::string kept = changed["data"].value("token", "");
    EXPECT_FALSE(kept.empty());
    EXPECT_NE(kept, shared);
    EXPECT_EQ(call("/system/user/info", "", shared).Json()["code"], -401);
    EXPECT_EQ(call("/system/user/info", "", kept).Json()["data"]["username"], "erin");
    // Its own record saved with a password: the same.
    auto saved =
        call("/system/user/save", "id=1&password=" + std::string(kAdminPassword), multi_admin)
            .Json();
    ASSERT_EQ(saved["code"], 0) << saved;
    const std::string admin_kept = saved["data"].value("token", "");
    EXPECT_EQ(call("/system/user/info", "", multi_admin).Json()["code"], -401);
    EXPECT_EQ(call("/system/user/info", "", admin_kept).Json()["code"], 0);
    // Set by the administrator: every token of erin ends.
    ASSERT_EQ(call("/system/user/save", "id=2&password=x", admin_kept).body, kOk);
    EXPECT_EQ(call("/system/user/info", "", kept).Json()["code"], -401);
  }
}

// A save of the operator that lands between a sign-in's password check and the storing of its
// token: one that sets another password (and ends the operator's tokens before this one is stored)
// ends the sign-in's token too, which is answered as a wrong password; one that sets none lets it
// through. With and without multi-login, in each cache.
TEST_F(Operators, APasswordSetWhileASignInIsCheckedEndsItsToken) {
  AddOperator(2, "erin");
  const struct {
    const char* save;
    bool ends;
  } saves[] = {{"password=reset-meanwhile", true}, {"realName=Erin+Meanwhile", false}};
  for (auto [mode, multi] : {std::pair{1, false}, std::pair{2, true}}) {
    for (const auto& c : saves) {
      SCOPED_TRACE("cache mode " + std::to_string(mode) + ", save " + c.save);
      web::Router routes;
      auto ctx = Start(routes, mode, multi, {"admin", "erin"});
      auto call = [&](const std::string& target, const std::string& body, const std::string& t) {
        return Call(target, body, t, "POST", &routes);
      };
      schema_->Exec(
          "UPDATE sys_user SET salt = 'salterin', password = MD5('pw-erinsalterin') "
          "WHERE id = 2");
      const std::string admin =
          call("/login/submit", "username=admin&passwd=" + std::string(kAdminPassword), "")
              .Json()["data"]
              .value("token", "");
      ASSERT_FALSE(admin.empty());
      // The save runs once the check has passed, before the token is issued and stored.
      auto check = ctx->token->LoginBeforeFunc;
      ctx->token->LoginBeforeFunc = [&, check](web::Request& request) {
        auto checked = check(request);
        EXPECT_EQ(call("/system/user/save", "id=2&" + std::string(c.save), admin).body, kOk);
        return checked;
      };
      auto answer = call("/login/submit", "username=erin&passwd=pw-erin", "");
      ctx->token->LoginBeforeFunc = check;
      if (c.ends) {
        EXPECT_EQ(answer.body, FailOf("用户名或者密码错误!"));
        EXPECT_FALSE(ctx->token->getToken("erin").Success());  // no entry is left
        const std::string renewed =
            call("/login/submit", "username=erin&passwd=reset-meanwhile", "")
                .Json()["data"]
                .value("token", "");
        EXPECT_EQ(call("/system/user/info", "", renewed).Json()["data"]["username"], "erin");
      } else {
        const std::string token = answer.Json()["data"].value("token", "");
        EXPECT_EQ(call("/system/user/info", "", token).Json()["data"]["username"], "erin")
            << answer.body;
      }
    }
  }
}

// The token handed back after an operator changed its own password is a token like the sign-in's:
// no log line carries it (the request log's response line leaves the answer's data out).
TEST_F(Operators, AHandedBackTokenStaysOutOfTheLog) {
  AddOperator(2, "erin");
  web::Router routes;
  auto ctx = Start(routes, 1, true);
  auto call = [&](const std::string& target, const std::string& body, const std::string& t) {
    return Call(target, body, t, "POST", &routes);
  };
  auto sign_in = [&](const std::string& user, const std::string& password) {
    return TokenOf(routes, user, password);
  };
  struct Case {
    const char* what;
    std::string token, target, body;
  };
  const Case cases[] = {
      {"its own password", sign_in("erin", "pw-erin"), "/system/user/password",
       "password=pw-erin&newPassword=pw-erin"},
      {"its own record saved with a password", sign_in("admin", kAdminPassword),
       "/system/user/save", "id=1&password=" + std::string(kAdminPassword)},
  };
  for (const auto& c : cases) {
    ASSERT_FALSE(c.token.empty()) << c.what;
    platform::log::Capture capture;
    auto answer = call(c.target, c.body, c.token).Json();
    ASSERT_EQ(answer["code"], 0) << c.what << " " << answer;
    const std::string kept = answer["data"].value("token", "");
    ASSERT_FALSE(kept.empty()) << c.what;
    const std::string text =
        capture.Text(platform::log::Stream::Out) + capture.Text(platform::log::Stream::Err);
    EXPECT_NE(text.find("[RESPONSE_"), std::string::npos) << c.what << "\n" << text;
    EXPECT_EQ(text.find(kept), std::string::npos) << c.what << "\n" << text;
  }
}

// Nobody deletes or disables its own record; the last enabled administrator is neither deleted,
// disabled nor made an ordinary operator. Each refusal says why and changes nothing.
TEST_F(Operators, NobodyRemovesItselfNorTheLastAdministrator) {
  AddOperator(2, "ops");
  schema_->Exec(
      "INSERT INTO sys_user_role (user_id, role_id) VALUES (2, 9);"
      "INSERT INTO sys_role (id, name) VALUES (9, 'users');"
      "INSERT INTO sys_role_menu (role_id, menu_id) VALUES (9, 1), (9, 2);");
  AddOperator(3, "offadmin", 0);
  schema_->Exec("UPDATE sys_user SET user_type = 1 WHERE id = 3");  // a disabled administrator
  const std::string admin = Admin();
  const std::string ops = SignIn("ops", "pw-ops");
  const std::string self = FailOf("不能删除或停用自己");
  const std::string last = FailOf("至少保留一个启用的管理员");
  struct Case {
    const char* what;
    std::string path, body;
    const std::string* token;
    std::string want;
  };
  const std::vector<Case> refused = {
      {"the administrator deletes itself", "/system/user/delete", "id=1", &admin, self},
      {"the administrator deletes itself by path", "/system/user/delete/1", "", &admin, self},
      {"the administrator disables itself", "/system/user/save", "id=1&enable=2", &admin, self},
      {"the only enabled administrator demotes itself", "/system/user/save", "id=1&userType=2",
       &admin, last},
      {"an operator deletes itself", "/system/user/delete", "id=2", &ops, self},
      {"an operator disables itself", "/system/user/save", "id=2&enable=-1", &ops, self},
  };
  const auto state = [] { return Q("SELECT id, username, user_type, enable FROM sys_user"); };
  for (const auto& c : refused) {
    const std::string before = state();
    EXPECT_EQ(Call(c.path, c.body, *c.token).body, c.want) << c.what;
    EXPECT_EQ(state(), before) << c.what;
  }
  EXPECT_EQ(Call("/system/user/info", "", admin).Json()["code"], 0);  // still signed in
  // What stays allowed: a save that disables nothing, and with a second enabled administrator
  // the first may step down, which leaves the second the last.
  EXPECT_EQ(Call("/system/user/save", "id=1&enable=1&userType=1&realName=Admin", admin).body, kOk);
  EXPECT_EQ(Call("/system/user/save", "id=3&enable=1", admin).body, kOk);
  EXPECT_EQ(Call("/system/user/save", "id=1&userType=2", admin).body, kOk);
  const std::string second = SignIn("offadmin", "pw-offadmin");
  EXPECT_EQ(Call("/system/user/save", "id=3&userType=2", second).body, last);
  EXPECT_EQ(Call("/system/user/save", "id=3&enable=2", second).body, self);
  EXPECT_EQ(Call("/system/user/delete", "id=1", second).body, kOk);
  EXPECT_EQ(Q("SELECT id, user_type, enable FROM sys_user ORDER BY id"), "2\t2\t1\n3\t1\t1\n");
}

// The log's bound follows the token check: a request with a signed-out, replaced or ended token
// logs as one without a token (its parts cut at the unsigned limit, its lines, the token module's
// among them, within the unsigned rate); one whose token the check accepts logs in full.
TEST_F(Operators, TheLogBoundFollowsTheTokenCheck) {
  AddOperator(2, "rep");
  AddOperator(3, "ren");
  const std::string signed_out = Admin();
  ASSERT_EQ(Call("/user/logout", "", signed_out).Json()["code"], 0);
  const std::string replaced = SignIn("rep", "pw-rep");
  ASSERT_FALSE(SignIn("rep", "pw-rep").empty());
  const std::string renamed = SignIn("ren", "pw-ren");
  schema_->Exec("UPDATE sys_user SET username = 'ren2' WHERE id = 3");
  // Deleted while its sign-in ran (or behind the server's back): the entry outlives the record.
  AddOperator(4, "del");
  const std::string deleted = SignIn("del", "pw-del");
  schema_->Exec("DELETE FROM sys_user WHERE id = 4");
  const std::string accepted = Admin();
  const std::string big(3000, 'v');
  router_->UnsignedLines().SetRate(4);
  struct Case {
    const char* what;
    const std::string& token;
    bool bounded;
  };
  const Case cases[] = {{"signed out", signed_out, true},
                        {"replaced by a later sign-in", replaced, true},
                        {"of a renamed operator", renamed, true},
                        {"of a deleted operator", deleted, true},
                        {"accepted", accepted, false}};
  for (const auto& c : cases) {
    clock_->Advance(1000);  // a second of its own: the rate starts afresh
    testing::CaptureSink();
    for (int i = 0; i < 10; ++i) {
      Call("/system/user/list", "no=" + std::to_string(i) + "&a=" + big, c.token);
    }
    const std::string text = testing::CapturedSink();
    size_t lines = 0, longest = 0, requests = 0;
    for (size_t p = 0, e; (e = text.find('\n', p)) != std::string::npos; p = e + 1) {
      const std::string_view line(text.data() + p, e - p);
      if (line.find("line(s) of requests") != std::string_view::npos) continue;  // the case before
      if (line.find("[SQL]") != std::string_view::npos) continue;  // the statement log
      ++lines;
      longest = std::max(longest, line.size());
      if (line.find("[REQUEST_") != std::string_view::npos) ++requests;
    }
    if (c.bounded) {
      EXPECT_LE(lines, 4u) << c.what << "\n" << text;
      EXPECT_GE(requests, 1u) << c.what << "\n" << text;
      EXPECT_LT(longest, 3 * platform::log::kUnsignedPartLimit + 100) << c.what << "\n" << text;
    } else {
      EXPECT_EQ(requests, 10u) << c.what;
      EXPECT_NE(text.find("params:map[a:" + big + " no:0]"), std::string::npos) << c.what;
    }
  }
  // The own routes and the sign-out of the deleted one answer for the missing record, within the
  // same bound.
  for (const char* target : {"/system/user/info", "/user/logout"}) {
    clock_->Advance(1000);
    platform::log::Capture capture;
    for (int i = 0; i < 10; ++i) Call(target, "a=" + big, deleted);
    size_t lines = 0;
    for (auto stream : {platform::log::Stream::Out, platform::log::Stream::Err}) {
      for (const auto& line : capture.Lines(stream)) {
        if (line.find("line(s) of requests") == std::string::npos &&
            line.find("[SQL]") == std::string::npos)
          ++lines;
      }
    }
    EXPECT_LE(lines, 4u) << target << "\n"
                         << capture.Text() << capture.Text(platform::log::Stream::Err);
  }
  clock_->Set(kNowMs);
  router_->UnsignedLines().SetRate(100);
}

// One failure for each of more operators' names than the throttle keeps puts the further names
// in the shared overflow count; an enabled administrator's name never falls into it, while its own
// five failures still lock it.
TEST_F(Operators, TheOverflowOfFailedNamesNeverLocksAnAdministrator) {
  constexpr int kNames = 10005;  // the throttle keeps 10,000 operators' names
  schema_->Exec(
      "INSERT INTO sys_user (id, username, password, salt, user_type, enable) "
      "SELECT 100 + seq, CONCAT('many', seq), 'x', 'y', 2, 1 FROM seq_1_to_" +
      std::to_string(kNames));
  web::Router routes;
  auto ctx = Start(routes, 1, false);
  auto submit = [&](const std::string& user, const std::string& password) {
    return Call("/login/submit", "username=" + user + "&passwd=" + password, "", "POST", &routes)
        .Json();
  };
  testing::CaptureSink();  // a WARN line for each failure
  for (int i = 1; i <= kNames; ++i) submit("many" + std::to_string(i), "wrong");
  (void)testing::CapturedSink();
  const std::string refused = "登录失败次数过多，请稍后再试";
  auto later = submit("many" + std::to_string(kNames), "x");
  EXPECT_EQ(later["msg"], refused) << later;  // the rule stays for other operators
  auto admin = submit("admin", kAdminPassword);
  EXPECT_EQ(admin["code"], 0) << admin;
  testing::CaptureSink();
  for (int i = 0; i < 5; ++i) submit("admin", "wrong");
  (void)testing::CapturedSink();
  EXPECT_EQ(submit("admin", kAdminPassword)["msg"], refused);
}

// A number field that is not a number is a request the save cannot bind: " 35" once read as 0 and
// inserted a blank operator. Every area answers its binding failure and writes nothing; an empty
// field still means 0 (a new record) and a lenient number ("0x10", "010") is still one.
TEST_F(Operators, NumberFieldsThatAreNoNumbersAreNotSaved) {
  AddOperator(2, "uma");
  schema_->Exec(
      "INSERT INTO sys_role (id, name) VALUES (4, 'users only');"
      "INSERT INTO sys_role_menu (role_id, menu_id) VALUES (4, 2);"
      "INSERT INTO sys_user_role (user_id, role_id) VALUES (2, 4);"
      "INSERT INTO sys_department (id, name) VALUES (35, 'd35');"
      "DELETE FROM sys_config WHERE id = 35;"
      "INSERT INTO sys_config (id, name, code) VALUES (35, 'c35', 'k35');"
      "INSERT INTO sys_user (id, username, user_type) VALUES (35, 'u35', 2);"
      "INSERT INTO sys_role (id, name) VALUES (35, 'r35');");
  const std::string admin = Admin();
  const std::string users_only = SignIn("uma", "pw-uma");
  const std::string save_error = R"({"code":-99,"msg":"save error","data":""})";
  const std::string config_error = R"({"code":-99,"msg":"获取参数异常","data":""})";
  const auto stored = [] {
    return Q("SELECT id, username, user_type, enable FROM sys_user ORDER BY id") +
           Q("SELECT id, name, sort FROM sys_department ORDER BY id") +
           Q("SELECT id, name, sort FROM sys_config ORDER BY id") +
           Q("SELECT id, name, sort, parent_id FROM sys_menu ORDER BY id") +
           Q("SELECT id, name, sort FROM sys_role ORDER BY id") +
           Q("SELECT role_id, menu_id FROM sys_role_menu ORDER BY id") +
           Q("SELECT COUNT(*) FROM sys_log");
  };
  struct Case {
    std::string path, body, token, answer;
  };
  const std::vector<Case> cases = {
      {"/system/user/save", "id=%2035&password=pw", users_only, save_error},
      {"/system/user/save", "id=%2035&password=pw", admin, save_error},
      {"/system/user/save", "id=35%20&realName=x", admin, save_error},
      {"/system/user/save", "username=nu&userType=two", admin, save_error},
      {"/system/user/save", "id=35&departId=1a", admin, save_error},
      {"/system/department/save", "id=abc&name=d", admin, save_error},
      {"/system/department/save", "id=35&sort=%2B", admin, save_error},
      {"/system/config/save", "id=3%205&name=c", admin, config_error},
      {"/system/config/save", "name=nc&parentId=x", admin, config_error},
      {"/system/menu/save", "id=%205&name=m", admin, save_error},
      {"/system/menu/save", "name=nm&parentId=1.2.3", admin, save_error},
      {"/system/role/save", "id=-&name=r&menus=2", admin, save_error},
      {"/system/role/save", "id=35&sort=%E4%B8%80&menus=2", admin, save_error},
  };
  const std::string before = stored();
  for (const auto& c : cases) {
    EXPECT_EQ(Call(c.path, c.body, c.token).body, c.answer) << c.path << " " << c.body;
  }
  EXPECT_EQ(stored(), before);

  // What did read as a number still does.
  EXPECT_EQ(Call("/system/department/save", "id=0x23&sort=010", admin).body, kOk);
  EXPECT_EQ(Q("SELECT sort FROM sys_department WHERE id = 35"), "8\n");
  EXPECT_EQ(Call("/system/department/save", "id=&name=fresh&sort=", admin).body, kOk);
  EXPECT_EQ(Q("SELECT COUNT(*) FROM sys_department WHERE name = 'fresh'"), "1\n");
}

TEST_F(Operators, RoleLinksOfAnOperator) {
  AddOperator(2, "gus");
  std::string token = Admin();
  schema_->Exec("INSERT INTO sys_role (id, name) VALUES (3, 'r3'), (5, 'r5')");
  EXPECT_EQ(Call("/system/user/rolesave", "userid=2&roleids=3,3,,5", token).body, kOk);
  auto info = Call("/system/user/roleinfo", "userId=2", token).Json();
  EXPECT_EQ(info["data"]["userId"], 2);
  EXPECT_EQ(info["data"]["roleIds"], "3,3,0,5");
  EXPECT_EQ(info["data"]["list"].size(), 3u);  // the seeded role and the two above
  EXPECT_EQ(Call("/system/user/roleinfo", "userId=2&name=r5", token).Json()["data"]["list"].size(),
            1u);
  EXPECT_EQ(Call("/system/user/rolesave", "userId=2&roleIds=3", token).body, FailOf("参数错误"));
  EXPECT_EQ(Call("/system/user/roleinfo", "", token).body, FailOf("参数错误"));

  // A failure part-way leaves the former links: the replacement is one transaction. The
  // database's own text ("refused") goes to the log; the answer carries the service error.
  schema_->Exec(
      "DELIMITER //\nCREATE TRIGGER refuse_666 BEFORE INSERT ON sys_user_role FOR EACH ROW "
      "BEGIN IF NEW.role_id = 666 THEN SIGNAL SQLSTATE '45000' SET MESSAGE_TEXT = 'refused'; "
      "END IF; END//\nDELIMITER ;\n");
  EXPECT_EQ(Call("/system/user/rolesave", "userid=2&roleids=5,666", token).body,
            R"({"code":-99,"msg":"服务异常，请联系管理员","data":""})");
  schema_->Exec("DROP TRIGGER refuse_666");
  EXPECT_EQ(Call("/system/user/roleinfo", "userId=2", token).Json()["data"]["roleIds"], "3,3,0,5");

  EXPECT_EQ(Call("/system/user/rolesave", "userid=2&roleids=", token).body, kOk);
  EXPECT_EQ(Call("/system/user/roleinfo", "userId=2", token).Json()["data"]["roleIds"], "");
  EXPECT_EQ(Q("SELECT COUNT(*) FROM sys_log WHERE oper_table = 'sys_user_role'"), "0\n");
}

// The saves of role links and role menus run in transactions: far more of them than the pool's
// 16 connections, failing ones among them, and the sign-in and the lists still answer.
TEST_F(Operators, ManyTransactionsLeaveThePoolUsable) {
  AddOperator(2, "gus");
  std::string token = Admin();
  schema_->Exec("INSERT INTO sys_role (id, name) VALUES (3, 'r3')");
  schema_->Exec(
      "DELIMITER //\nCREATE TRIGGER refuse_666 BEFORE INSERT ON sys_user_role FOR EACH ROW "
      "BEGIN IF NEW.role_id = 666 THEN SIGNAL SQLSTATE '45000' SET MESSAGE_TEXT = 'refused'; "
      "END IF; END//\nDELIMITER ;\n");
  for (int i = 0; i < 20; ++i) {
    EXPECT_EQ(Call("/system/user/rolesave", "userid=2&roleids=3", token).body, kOk);
    EXPECT_EQ(Call("/system/user/rolesave", "userid=2&roleids=3,666", token).Json()["code"], -99);
    EXPECT_EQ(Call("/system/role/save", "id=3&name=r3&menus=1,5", token).body, kOk);
  }
  schema_->Exec("DROP TRIGGER refuse_666");
  EXPECT_EQ(Call("/system/user/roleinfo", "userId=2", token).Json()["data"]["roleIds"], "3");
  token = Admin();  // a second sign-in: one token per operator, so the first one ends
  ASSERT_FALSE(token.empty());
  EXPECT_EQ(Call("/system/user/list", "", token).Json()["code"], 0);
}

TEST_F(Operators, RoleMenusAndLeafMenus) {
  std::string token = Admin();
  // A new role saved with menus gets its links under its new id.
  EXPECT_EQ(Call("/system/role/save", "name=viewers&menus=1,5,7", token).body, kOk);
  const std::string id = Q("SELECT id FROM sys_role WHERE name = 'viewers'");
  const std::string rid = id.substr(0, id.size() - 1);
  EXPECT_EQ(Q("SELECT menu_id FROM sys_role_menu WHERE role_id = " + rid + " ORDER BY id"),
            "1\n5\n7\n");
  // Info lists the leaves only: menu 1 is the parent of 5 and 7.
  EXPECT_EQ(Call("/system/role/info", "roleId=" + rid, token).body,
            R"({"code":0,"msg":"success","data":{"roleId":)" + rid + R"(,"menus":["5","7"]}})");
  EXPECT_EQ(Call("/system/role/menusave", "roleId=" + rid + "&menuIds=", token).body,
            FailOf("参数错误"));
  EXPECT_EQ(Call("/system/role/menusave", "roleId=" + rid + "&menuIds=2,404", token).body, kOk);
  EXPECT_EQ(Call("/system/role/info", "roleId=" + rid, token).Json()["data"]["menus"],
            json::Value::parse(R"(["2","404"])"));  // a link to a missing menu is listed
  // Saving the role without "menus" leaves it without menus.
  EXPECT_EQ(Call("/system/role/save", "id=" + rid + "&remark=r", token).body, kOk);
  EXPECT_EQ(Call("/system/role/info", "roleId=" + rid, token).Json()["data"]["menus"],
            json::Value::array());
  EXPECT_EQ(Call("/system/role/info", "", token).body, FailOf("参数错误"));
  // Deleting a role leaves its links (and the operators' links to it).
  EXPECT_EQ(Call("/system/role/menusave", "roleId=" + rid + "&menuIds=3", token).body, kOk);
  EXPECT_EQ(Call("/system/role/delete?id=" + rid, "", token).body, kOk);
  EXPECT_EQ(Call("/system/role/get/" + rid, "", token, "GET").body,
            R"({"code":0,"msg":"success","data":null})");
  EXPECT_EQ(Call("/system/role/info", "roleId=" + rid, token).Json()["data"]["menus"],
            json::Value::parse(R"(["3"])"));
}

TEST_F(Operators, MenusOfAnAdminAndOfAnOperatorWithTwoRoles) {
  AddOperator(2, "hal");
  AddOperator(3, "ida");
  schema_->Exec(
      "UPDATE sys_menu SET enable = 0 WHERE id = 6;"
      "INSERT INTO sys_role (id, name) VALUES (2, 'second');"
      "INSERT INTO sys_role_menu (role_id, menu_id) VALUES (2, 5), (2, 2);"
      "INSERT INTO sys_user_role (user_id, role_id) VALUES (2, 1), (2, 2);");
  auto ids = [](const json::Value& list) {
    std::vector<int64_t> out;
    for (const auto& m : list) out.push_back(m["id"].get<int64_t>());
    std::sort(out.begin(), out.end());
    return out;
  };
  // The admin: every menu, disabled ones too, ordered by sort, then id descending.
  auto admin = Call("/system/user/menu", "", Admin()).Json();
  ASSERT_EQ(admin["code"], 0);
  std::vector<int64_t> order;
  for (const auto& m : admin["data"]) order.push_back(m["id"].get<int64_t>());
  EXPECT_EQ(order, (std::vector<int64_t>{2, 1, 3, 4, 5, 6, 7}));
  // Two roles: the union, and menu 5 (granted by both) twice.
  auto hal = Call("/system/user/menu", "", SignIn("hal", "pw-hal")).Json();
  EXPECT_EQ(ids(hal["data"]), (std::vector<int64_t>{1, 2, 5, 5, 7}));
  // No role: an empty list.
  EXPECT_EQ(Call("/system/user/menu", "", SignIn("ida", "pw-ida")).body,
            R"({"code":0,"msg":"success","data":[]})");
}

TEST_F(Operators, MenuLevelsChildCheckAndTree) {
  std::string token = Admin();
  EXPECT_EQ(Call("/system/menu/save", "name=top&level=5", token).body, kOk);
  EXPECT_EQ(Q("SELECT level FROM sys_menu WHERE name = 'top'"), "1\n");
  EXPECT_EQ(Call("/system/menu/save", "name=deep&parentId=5", token).body,
            kOk);  // menu 5 has level 2
  EXPECT_EQ(Q("SELECT level FROM sys_menu WHERE name = 'deep'"), "3\n");
  EXPECT_EQ(Call("/system/menu/save", "id=9&parentId=1", token).body, kOk);  // "deep" is id 9
  EXPECT_EQ(Q("SELECT parent_id, level FROM sys_menu WHERE id = 9"), "1\t2\n");
  EXPECT_EQ(Call("/system/menu/save", "name=orphan&parentId=404", token).body, FailOf("保存失败"));
  EXPECT_EQ(Q("SELECT COUNT(*) FROM sys_menu WHERE name = 'orphan'"), "0\n");

  EXPECT_EQ(Call("/system/menu/delete/1", "", token).body, FailOf("请先删除子菜单"));
  EXPECT_EQ(Call("/system/menu/delete", "", token).body,
            FailOf("请先删除子菜单"));  // top-level menus exist
  EXPECT_EQ(Call("/system/menu/delete/9", "", token).body, kOk);

  auto levels = Call("/system/menu/list", "level=1,2", token).Json();
  EXPECT_EQ(levels["data"].size(), 8u);
  EXPECT_EQ(Call("/system/menu/list", "level=1", token).Json()["data"].size(), 2u);
  for (const std::string& body : std::vector<std::string>{"", "name=管理", "orderBy=id+desc"}) {
    EXPECT_EQ(Call("/system/menu/tree", body, token).body,
              Call("/system/menu/list", body, token).body)
        << body;
  }
}

// A menu's url opens in the home page's frame: only a path of this server is stored, for an
// administrator too; the refusal writes nothing.
TEST_F(Operators, MenuUrlsArePathsOfThisServer) {
  const std::string token = Admin();
  const std::string refused = FailOf("菜单地址只能是本站的路径（以/开头，如/system/user/index）");
  const auto stored = [] { return Q("SELECT id, url, name FROM sys_menu ORDER BY id"); };
  const std::string before = stored();
  for (const char* url : {"javascript:alert(1)", "JavaScript:alert(1)", "%20javascript:alert(1)",
                          "https://example.com/", "//example.com/x", "/%5Cexample.com",
                          "/%5C/example.com", "%5C%5Cexample.com", "/%09/example.com", "/a%0Ab",
                          "/a%20b", "data:text/html,x", "system/user/index"}) {
    EXPECT_EQ(Call("/system/menu/save", "name=bad&url=" + std::string(url), token).body, refused)
        << url;
    EXPECT_EQ(Call("/system/menu/save", "id=2&url=" + std::string(url), token).body, refused)
        << url;
  }
  EXPECT_EQ(stored(), before);
  EXPECT_EQ(Q("SELECT COUNT(*) FROM sys_log WHERE oper_table = 'sys_menu'"), "0\n");
  for (const char* url : {"", "/", "/system/game/daily.html", "/system/x%3Fa%3D1%26b%3D%2F%2Fc"}) {
    EXPECT_EQ(Call("/system/menu/save", "name=good&url=" + std::string(url), token).body, kOk)
        << url;
  }
}

TEST_F(Operators, MenuMovesKeepTheTreeWhole) {
  std::string token = Admin();
  // Below menu 5 (level 2): 8 at level 3, 9 below 8 at level 4.
  ASSERT_EQ(Call("/system/menu/save", "name=mid&parentId=5", token).body, kOk);
  ASSERT_EQ(Call("/system/menu/save", "name=leaf&parentId=8", token).body, kOk);
  const auto tree = [] {
    return Q("SELECT id, parent_id, level FROM sys_menu WHERE id IN (1, 5, 8, 9)");
  };
  ASSERT_EQ(tree(), "1\t0\t1\n5\t1\t2\n8\t5\t3\n9\t8\t4\n");

  // A menu can be neither its own parent nor below one of its descendants.
  const std::string refused = FailOf("上级菜单不能是本菜单或其下级菜单");
  for (const char* body : {"id=5&parentId=5", "id=5&parentId=9", "id=1&parentId=8"}) {
    EXPECT_EQ(Call("/system/menu/save", body, token).body, refused) << body;
  }
  EXPECT_EQ(tree(), "1\t0\t1\n5\t1\t2\n8\t5\t3\n9\t8\t4\n");
  EXPECT_EQ(Q("SELECT COUNT(*) FROM sys_log WHERE oper_type = '更新'"), "0\n");

  // Moving a menu to the top stores it there, and its descendants' levels follow it.
  EXPECT_EQ(Call("/system/menu/save", "id=5&parentId=0&name=部门管理", token).body, kOk);
  EXPECT_EQ(tree(), "1\t0\t1\n5\t0\t1\n8\t5\t2\n9\t8\t3\n");
  EXPECT_EQ(Call("/system/menu/save", "id=8&parentId=2", token).body, kOk);  // 2 is at level 2
  EXPECT_EQ(tree(), "1\t0\t1\n5\t0\t1\n8\t2\t3\n9\t8\t4\n");
  // The move of 5 is allowed again under 9 now that 9 is no longer below it.
  EXPECT_EQ(Call("/system/menu/save", "id=5&parentId=9", token).body, kOk);
  EXPECT_EQ(tree(), "1\t0\t1\n5\t9\t5\n8\t2\t3\n9\t8\t4\n");
}

TEST_F(Operators, Pages) {
  auto login = Call("/", "", "", "GET");
  EXPECT_EQ(login.status, 200);
  EXPECT_NE(login.body.find("id=\"login-form\""), std::string::npos);
  EXPECT_EQ(Call("/login", "", "", "GET").body, login.body);
  auto home = Call("/main.html", "", "", "GET").body;
  EXPECT_NE(home.find("<title>Ops &lt;&amp;&gt; Desk</title>"), std::string::npos) << home;
  EXPECT_NE(home.find("data-id=\"1\" data-name=\"pelrix\""), std::string::npos);
  EXPECT_NE(Call("/welcome", "", "", "GET").body.find("welcome-page"), std::string::npos);
  EXPECT_NE(Call("/admin/welcome.html", "", "", "GET").body.find("welcome-page"),
            std::string::npos);
  // The areas' pages open without a token (their data calls carry it).
  for (const char* area : {"user", "role", "menu"}) {
    auto page = Call(std::string("/system/") + area + "/index", "", "", "GET");
    EXPECT_NE(page.body.find(std::string("data-area=\"") + area + "\""), std::string::npos) << area;
    EXPECT_NE(page.body.find(kNow), std::string::npos) << area;
  }
}

TEST_F(Operators, StatusPagesForJsonAndHtmlPaths) {
  auto missing = Call("/nothing", "", "", "GET");
  EXPECT_EQ(missing.status, 404);
  EXPECT_EQ(missing.body, R"({"code":404,"msg":"error page","data":"/nothing"})");
  auto page = Call("/nothing.html", "", "", "GET");
  EXPECT_EQ(page.status, 404);
  EXPECT_NE(page.body.find("<h1>404</h1>"), std::string::npos) << page.body;
  // A route that answers GET only: another method finds no route.
  EXPECT_EQ(Call("/system/user/get/1", "", Admin(), "POST").status, 404);

  // A failure: the status page alone, the failure text only in the log.
  auto failed = Call("/boom", "", "", "GET");
  EXPECT_EQ(failed.status, 500);
  EXPECT_EQ(failed.body, R"({"code":500,"msg":"error page","data":"/boom"})");
  EXPECT_EQ(failed.content_type.rfind("application/json", 0), 0u) << failed.content_type;
  auto failed_page = Call("/boom.html", "", "", "GET");
  EXPECT_EQ(failed_page.status, 500);
  EXPECT_NE(failed_page.body.find("<h1>500</h1>"), std::string::npos);
  EXPECT_EQ(failed_page.body.find("hunter2"), std::string::npos);
}

TEST_F(Operators, DebugTwiceFlipsTheSwitchAndTheSqlLog) {
  std::string token = Admin();
  EXPECT_EQ(Call("/debug", "", "", "GET").Json()["code"], -401);
  EXPECT_EQ(Call("/debug", "", token, "GET").body, "debug close ~!~ \n");
  EXPECT_FALSE(ctx_->debug.load());
  EXPECT_FALSE(ctx_->mysql->Debug());
  EXPECT_EQ(Call("/debug", "", token, "GET").body, "debug open ~!~ \n");
  EXPECT_TRUE(ctx_->debug.load());
  EXPECT_TRUE(ctx_->mysql->Debug());
}

TEST_F(Operators, GmTestRoutesRefuseASplitToken) {
  std::string token = Admin();
  EXPECT_EQ(Call("/SendMail", "uid=1").Json()["code"], -401);
  struct Case {
    std::string body, want;
  };
  const std::vector<Case> cases = {
      {"uid=1+2&cmd=sendmail", "-1 uid 不能包含空白或控制字符\n"},
      {"uid=12&cmd=send%0Amail", "-1 cmd 不能包含空白或控制字符\n"},
      {"uid=12%09&cmd=sendmail", "-1 uid 不能包含空白或控制字符\n"},
  };
  for (const auto& c : cases) EXPECT_EQ(Call("/SendMail", c.body, token).body, c.want) << c.body;
}

// Every line that carries what a request sent takes the bound of its request: without an accepted
// token (none, or a refused one; every sign-in) its text parts are cut at 256 bytes after
// escaping and its lines share the unsigned rate; signed in, they are cut at 4 KiB after escaping
// and one request writes at most 16 KiB. The input is control bytes (%01), each four bytes once
// escaped, so a cut before escaping shows as a run of more escapes than the bound holds.
TEST_F(Operators, EveryLineOfRequestInputTakesItsRequestsBound) {
  AddOperator(7, "nop");  // an operator with no pages
  const std::string signed_in = SignIn("nop", "pw-nop");
  const std::string refused = SignIn("nop", "pw-nop");
  ASSERT_EQ(Call("/user/logout", "", refused).Json()["code"], 0);  // signed out: refused
  const std::string again = SignIn("nop", "pw-nop");  // the sign-out ended both: sign in anew
  auto ctrl = [](size_t n) {
    std::string s;
    for (size_t i = 0; i < n; ++i) s += "%01";
    return s;
  };
  const std::string path = ctrl(5000);
  int names = 0;
  auto name = [&] { return ctrl(200) + "n" + std::to_string(++names); };
  enum Client { kOutsider, kRefused, kOperator };
  struct Case {
    const char* line;
    Client client;
    std::string method, target;
    std::function<std::string()> body;
    const char* marker;  // a line of this kind shows up
    bool signed_in;      // the bound the request takes
  };
  auto none = [] { return std::string(); };
  auto failed = [&] { return "username=" + name() + "&passwd=x"; };
  std::string throttled;
  auto refused_name = [&] { return "username=" + throttled + "&passwd=x"; };
  const std::vector<Case> cases = {
      {"404 page", kOutsider, "GET", "/x/" + path, none, "error page", false},
      {"404 page", kRefused, "GET", "/x/" + path, none, "error page", false},
      {"404 page", kOperator, "GET", "/system/config/list/" + path, none, "error page", true},
      {"token check", kOutsider, "GET", "/system/config/list/" + path, none, "[AUTH_", false},
      {"token check", kRefused, "GET", "/system/config/list/" + path, none, "[AUTH_", false},
      {"sign-in failed", kOutsider, "POST", "/login/submit", failed, "sign-in failed for", false},
      {"sign-in failed", kRefused, "POST", "/login/submit", failed, "sign-in failed for", false},
      {"sign-in failed", kOperator, "POST", "/login/submit", failed, "sign-in failed for", false},
      {"sign-in refused", kOutsider, "POST", "/login/submit", refused_name, "sign-in refused for",
       false},
      {"sign-in refused", kOperator, "POST", "/login/submit", refused_name, "sign-in refused for",
       false},
      {"access refused", kOperator, "GET", "/gm/downloadcdk/" + path, none,
       "access refused:", true},
      {"request log", kOutsider, "POST", "/system/user/list", [&] { return "a=" + path; },
       "[REQUEST_", false},
      {"request log", kRefused, "POST", "/system/user/list", [&] { return "a=" + path; },
       "[REQUEST_", false},
      {"request log", kOperator, "POST", "/system/user/list", [&] { return "a=" + path; },
       "[RESPONSE_", true},
  };
  const char* const kClients[] = {"outsider", "refused token", "operator"};
  constexpr int kRequests = 8;
  for (const auto& c : cases) {
    const std::string what = std::string(c.line) + " / " + kClients[c.client];
    const std::string& token = c.client == kOutsider  ? std::string()
                               : c.client == kRefused ? refused
                                                      : again;
    throttled = name();
    for (int i = 0; i < app::service::user::SignInThrottle::kMaxFailures; ++i)
      Call("/login/submit", "username=" + throttled + "&passwd=x");
    // First within a rate that holds them all: the cut; then within a rate of 4: the share.
    for (size_t rate : {size_t{1000}, size_t{4}}) {
      router_->UnsignedLines().SetRate(rate);
      clock_->Advance(1000);  // a second of its own: the rate starts afresh
      testing::CaptureSink();
      for (int i = 0; i < kRequests; ++i) Call(c.target, c.body(), token, c.method);
      const std::string text = testing::CapturedSink();
      size_t lines = 0, marked = 0, run = 0, longest_run = 0;
      for (size_t p = 0, e; (e = text.find('\n', p)) != std::string::npos; p = e + 1) {
        const std::string_view line(text.data() + p, e - p);
        if (line.find("line(s) of requests") != std::string_view::npos) continue;
        ++lines;
        if (line.find(c.marker) != std::string_view::npos) ++marked;
        for (size_t at = 0; at + 4 <= line.size();) {
          if (line.compare(at, 4, "\\x01") == 0) {
            longest_run = std::max(longest_run, ++run);
            at += 4;
          } else {
            run = 0;
            ++at;
          }
        }
        run = 0;
      }
      if (rate == 4 && !c.signed_in) {
        EXPECT_LE(lines, 4u) << what << "\n" << text;
        continue;
      }
      if (rate == 4) {
        EXPECT_EQ(marked, size_t{kRequests}) << what << "\n" << text;
        continue;
      }
      EXPECT_GE(marked, 1u) << what << "\n" << text;
      EXPECT_LE(longest_run,
                (c.signed_in ? platform::log::kPartLimit : platform::log::kUnsignedPartLimit) / 4)
          << what << "\n"
          << text.substr(0, 2000);
      if (c.signed_in) {
        // A path without a route: three lines of it (request, answer, status page).
        if (std::string_view(c.line) == "404 page") {
          EXPECT_LE(text.size(), size_t{kRequests} * 16384) << what;
        }
        EXPECT_GT(longest_run, platform::log::kUnsignedPartLimit / 4) << what;  // not cut short
      }
    }
  }
  (void)signed_in;
  clock_->Set(kNowMs);
  router_->UnsignedLines().SetRate(100);
}

}  // namespace
}  // namespace opsdesk
