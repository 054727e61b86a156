// Access by page on the real binary: what an operator without roles, an operator per page and an
// administrator may call, route by route; what no operator may grant beyond its own rights; the
// built-in admin pages and the restart page; a disabled or deleted operator's tokens.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include "e2e/web_core/route_list.h"
#include "e2e/web_core/server_process.h"
#include "platform/json/writer.h"
#include "support/http_text.h"

namespace opsdesk::e2e {
namespace {

using testing::FormBody;
using Fields = std::vector<std::pair<std::string, std::string>>;

const std::string kRefused = R"({"code":-1,"msg":"没有权限","data":""})";
const std::string kOk = R"({"code":0,"msg":"success","data":""})";
const std::string kTokenRefused = R"({"code":-401,"msg":"请求错误或登录超时","data":""})";

bool StartsWith(const std::string& s, const std::string& head) { return s.rfind(head, 0) == 0; }

class Access : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    server_ = new ServerProcess(Settings{});
    admin_ = server_->SignIn();
  }
  static void TearDownTestSuite() { delete server_; }
  void SetUp() override {
    ASSERT_TRUE(server_->Running()) << server_->Log();
    ASSERT_FALSE(admin_.empty()) << server_->Log();
  }

  static std::string Post(const std::string& path, const Fields& fields, const std::string& token) {
    return server_->PostForm(path, FormBody(fields), token).body;
  }
  // The id of the newest record of an area.
  static std::string Newest(const std::string& area) {
    auto list =
        platform::json::Parse(Post("/system/" + area + "/list", {{"orderBy", "id desc"}}, admin_));
    if (!list.ok || !list.value["data"].is_array() || list.value["data"].empty()) return "0";
    return std::to_string(list.value["data"][0]["id"].get<int64_t>());
  }
  // A new operator of user type 2 holding the roles (comma list); returns its id.
  static std::string Operator(const std::string& name, const std::string& roles) {
    EXPECT_EQ(Post("/system/user/save",
                   {{"username", name},
                    {"password", "pw-" + name},
                    {"userType", "2"},
                    {"enable", "1"},
                    {"realName", name}},
                   admin_),
              kOk);
    const std::string id = Newest("user");
    EXPECT_EQ(Post("/system/user/rolesave", {{"userid", id}, {"roleids", roles}}, admin_), kOk);
    return id;
  }
  // A new role granting the menus (comma list of ids); returns its id.
  static std::string Role(const std::string& name, const std::string& menus) {
    EXPECT_EQ(Post("/system/role/save", {{"name", name}, {"menus", menus}}, admin_), kOk);
    return Newest("role");
  }
  // A new menu with the url under the top menu parent; returns its id.
  static std::string Menu(const std::string& name, const std::string& url) {
    EXPECT_EQ(Post("/system/menu/save", {{"name", name}, {"url", url}, {"parentId", "0"}}, admin_),
              kOk);
    return Newest("menu");
  }

  static ServerProcess* server_;
  static std::string admin_;
};
ServerProcess* Access::server_ = nullptr;
std::string Access::admin_;

// The calls of each page, as its script makes them: "/system/x/*" is every route of area x, any
// other entry the route and its {id} form. An operator whose one role grants the page reaches these
// and its own routes; nothing else.
struct PageCalls {
  std::string page;
  std::vector<std::string> calls;
};
const std::vector<PageCalls>& Pages() {
  const std::string servers = "/system/game/getserverlist";
  static const std::vector<PageCalls> pages = {
      {"/system/user/index", {"/system/user/*", "/system/department/list"}},
      {"/system/role/index", {"/system/role/*", "/system/menu/list"}},
      {"/system/menu/index", {"/system/menu/*"}},
      {"/system/department/index", {"/system/department/*"}},
      {"/system/config/index", {"/system/config/*"}},
      {"/system/log/index", {"/system/log/*"}},
      {"/system/game/server.html",
       {servers, "/system/game/serverinfo", "/system/game/getserverdetail",
        "/system/game/saveserver", "/system/game/delserver", "/system/game/saveupdatestatue"}},
      {"/system/game/daily.html", {"/system/game/maindate"}},
      {"/system/game/recharge.html", {servers, "/system/game/getrechargestatisticslist"}},
      {"/system/game/payflow.html", {"/system/game/rechargeflow"}},
      {"/system/game/retention.html", {servers, "/system/game/liucun", "/system/game/payliucun"}},
      {"/system/game/hour.html", {servers, "/system/game/hour", "/system/game/hourlogin"}},
      {"/system/game/ltv.html", {servers, "/system/game/getltvlist"}},
      {"/system/game/lv.html", {servers, "/system/game/lv"}},
      {"/system/game/vip.html", {servers, "/system/game/vip"}},
      {"/system/game/player.html",
       {servers, "/system/game/playerinfo", "/system/game/getuseritemlist"}},
      {"/system/game/itemlog.html", {servers, "/system/game/getitemloglist"}},
      {"/system/game/chat.html", {servers, "/system/game/getchatinfolist"}},
      {"/system/game/online.html", {"/system/game/getonlinenumlist"}},
      {"/system/game/whitelist.html",
       {"/system/game/whitelist", "/system/game/savewhitelist", "/system/game/getwhitelistdetail",
        "/system/game/delwhitelist"}},
      {"/system/game/blacklist.html",
       {"/system/game/blacklist", "/system/game/saveblacklist", "/system/game/getblacklistdetail",
        "/system/game/delblacklist"}},
      {"/system/game/notice.html",
       {"/system/game/noticeinfo", "/system/game/savenoticeinfo",
        "/system/game/getnoticeinfodetail", "/system/game/delnoticeinfo"}},
      {"/system/game/silence.html",
       {servers, "/system/gm/getsilencelist", "/system/game/setsilence"}},
      {"/system/gm/mail.html",
       {servers, "/system/gm/savemaillog", "/system/gm/sendmail", "/system/gm/updatemail",
        "/system/gm/getsendmaillist"}},
      {"/system/gm/item.html",
       {servers, "/system/gm/savemodifyitemlog", "/system/gm/sendmodifyitem",
        "/system/gm/updatemodifyitem", "/system/gm/getsendmodifyitemlist"}},
      {"/system/gm/mailall.html",
       {servers, "/system/gm/sendmailall", "/system/gm/getsendmailalllist"}},
      {"/system/gm/silence.html", {servers, "/system/gm/getsilencelist", "/system/gm/setsilence"}},
      {"/system/gm/herocomment.html",
       {servers, "/system/gm/herocommentlist", "/system/gm/herocommentloglist",
        "/system/gm/setsilenceherocomment"}},
      {"/system/gm/pay.html", {servers, "/system/gm/getpayloglist", "/system/gm/pay"}},
      {"/system/gm/rechargeinfo.html", {servers, "/system/gm/getrechargeinfolist"}},
      {"/system/gm/cdk.html", {"/system/gm/creatcdk", "/system/gm/getcreatcdklist"}},
      {"/system/gm/cdkcode.html",
       {"/system/gm/getcdkidlist", "/system/gm/creatcdkcode", "/system/gm/getcreatcdkcodelist",
        "/system/gm/downloadcdk", "/gm/downloadcdk"}},
  };
  return pages;
}

// What the rules say of a path for an operator of user type 2 whose one role grants `page` ("":
// none).
bool Expected(const std::string& path, const std::string& page) {
  // Open without a token: the pages, the sign-in, the areas' Index pages.
  for (const char* open :
       {"/", "/main.html", "/login", "/welcome", "/admin/welcome.html", "/login/submit"}) {
    if (path == open) return true;
  }
  if (path.size() > 6 && path.compare(path.size() - 6, 6, "/index") == 0) return true;
  for (const char* own :
       {"/system/user/info", "/system/user/menu", "/system/user/password", "/user/logout"}) {
    if (path == own) return true;
  }
  for (const auto& p : Pages()) {
    if (p.page != page) continue;
    for (const auto& call : p.calls) {
      std::string base = call;
      if (base.ends_with("/*")) base.resize(base.size() - 2);
      if (path == base || StartsWith(path, base + "/")) return true;
    }
  }
  return false;  // /SendGM, /SendMail, /debug, /admin, and the pages not granted
}

TEST_F(Access, EveryRouteForAnOperatorPerPageNoneAndTheAdministrator) {
  const auto routes = AllRoutes();
  ASSERT_EQ(routes.size(), 147u);
  struct Who {
    std::string name, page;
    bool admin;
  };
  // The route list deletes operator 5, role 5 and menu 5: spare ones take those ids, so that none
  // of the operators below nor their roles and menus is among them.
  for (int n = 0; std::stoll(Newest("user")) < 5; ++n) Operator("spare" + std::to_string(n), "");
  for (int n = 0; std::stoll(Newest("menu")) < 5; ++n) Menu("spare" + std::to_string(n), "");
  // Role 5, which it deletes too, grants nothing: the roles' page may then delete it.
  for (int n = 0; std::stoll(Newest("role")) < 5; ++n) Role("spare" + std::to_string(n), "");
  std::vector<Who> people = {{"noroles", "", false}};
  Operator("noroles", "");
  int n = 0;
  for (const auto& p : Pages()) {
    const std::string name = "page" + std::to_string(n++);
    Operator(name, Role(name, Menu(name, p.page)));
    people.push_back({name, p.page, false});
  }
  // Those who may delete operators and menus come last (the operators' page first among them).
  std::stable_partition(people.begin(), people.end(), [](const Who& w) {
    return w.page != "/system/user/index" && w.page != "/system/menu/index";
  });
  people.push_back({"admin", "", true});
  // Every route is some page's call, or open, or for administrators only.
  for (const auto& r : routes) {
    bool somewhere = false;
    for (const auto& p : Pages()) somewhere = somewhere || Expected(r.path, p.page);
    const bool admin_only = r.path == "/SendGM" || r.path == "/SendMail" || r.path == "/debug";
    EXPECT_NE(somewhere, admin_only) << r.path;
  }
  for (const auto& who : people) {
    const std::string token = who.admin ? admin_ : server_->SignIn(who.name, "pw-" + who.name);
    ASSERT_FALSE(token.empty()) << who.name << server_->Log();
    for (const auto& r : routes) {
      // The sign-out ends the token and the debug switch would silence the log: both last.
      if (r.path == "/user/logout" || r.path == "/debug") continue;
      // The menus' page deletes only a menu it holds, or one at a page it holds: menu 5 (the
      // departments' page) is neither, so that route answers the grant's refusal.
      const bool not_its_menu =
          who.page == "/system/menu/index" && r.path == "/system/menu/delete/5";
      const bool want = who.admin || (Expected(r.path, who.page) && !not_its_menu);
      const std::string body = server_->Get(r.path, token).body;
      if (want) {
        EXPECT_NE(body, kRefused) << who.page << " " << r.path;
      } else {
        EXPECT_EQ(body, kRefused) << who.page << " " << r.path;
      }
    }
    const std::string debug = server_->Get("/debug", token).body;
    if (who.admin) {
      EXPECT_EQ(debug, "debug close ~!~ \n");
      EXPECT_EQ(server_->Get("/debug", token).body, "debug open ~!~ \n");
    } else {
      EXPECT_EQ(debug, kRefused) << who.name;
    }
    EXPECT_EQ(server_->Get("/user/logout", token).body,
              R"({"code":0,"msg":"success","data":"Logout success"})")
        << who.name;
  }
  admin_ = server_->SignIn();
  // A refusal names the operator and the path in one WARN line.
  auto warn = server_->LogLines("access refused: operator noroles");
  ASSERT_FALSE(warn.empty());
  EXPECT_NE(warn.front().find("[WARN]"), std::string::npos) << warn.front();
  EXPECT_NE(server_->Log().find("access refused: operator noroles (id "), std::string::npos);
}

// The faults that were reported: an operator without roles reset the administrator's password,
// granted itself roles and ran a program through the restart page. None of it runs now.
TEST_F(Access, OperatorWithoutRolesChangesNothing) {
  const std::string id = Operator("plain", "");
  const std::string token = server_->SignIn("plain", "pw-plain");
  ASSERT_FALSE(token.empty());
  EXPECT_EQ(Post("/system/user/save", {{"id", "1"}, {"password", "stolen"}}, token), kRefused);
  EXPECT_TRUE(server_->SignIn("admin", "stolen").empty());
  EXPECT_FALSE(server_->SignIn("admin", "pw").empty());
  admin_ = server_->SignIn();
  EXPECT_EQ(Post("/system/user/rolesave", {{"userid", id}, {"roleids", "1"}}, token), kRefused);
  auto info = platform::json::Parse(Post("/system/user/roleinfo", {{"userId", id}}, admin_));
  ASSERT_TRUE(info.ok);
  EXPECT_EQ(info.value["data"]["roleIds"], "");
  EXPECT_EQ(server_->Get("/admin/restart?newExeFilePath=/bin/echo", token).body, kRefused);
  EXPECT_EQ(server_->Get("/admin/shutdown", token).body, kRefused);
  EXPECT_EQ(server_->Get("/admin", token).body, kRefused);
  // Its own record, menus and password stay open.
  auto own = platform::json::Parse(server_->Get("/system/user/info", token).body);
  ASSERT_TRUE(own.ok);
  EXPECT_EQ(own.value["data"]["username"], "plain");
  EXPECT_EQ(server_->Get("/system/user/menu", token).body,
            R"({"code":0,"msg":"success","data":[]})");
  EXPECT_EQ(
      Post("/system/user/password", {{"password", "pw-plain"}, {"newPassword", "pw-new"}}, token),
      kOk);
}

// A page's picker reads another area's list with the page's area; the rest of that area stays
// closed.
TEST_F(Access, PickersOpenWithTheirPagesArea) {
  struct Case {
    std::string menu_url;
    std::string open;
    std::string closed;
  };
  const Case cases[] = {
      {"/system/user/index", "/system/department/list", "/system/department/page"},
      {"/system/role/index", "/system/menu/list", "/system/menu/page"},
      {"/system/gm/mail.html", "/system/game/getserverlist", "/system/game/getserverdetail"},
  };
  int n = 0;
  for (const auto& c : cases) {
    const std::string name = "picker" + std::to_string(n++);
    Operator(name, Role(name, Menu(name, c.menu_url)));
    const std::string token = server_->SignIn(name, "pw-" + name);
    ASSERT_FALSE(token.empty());
    EXPECT_NE(server_->Get(c.open, token).body, kRefused) << c.menu_url << " " << c.open;
    EXPECT_EQ(server_->Get(c.closed, token).body, kRefused) << c.menu_url << " " << c.closed;
  }
}

TEST_F(Access, RestartRunsOnlyTheServersOwnProgram) {
  const std::string echo = server_->Get("/admin/restart?newExeFilePath=/bin/echo", admin_).body;
  EXPECT_EQ(echo, "cannot restart from /bin/echo: not this server's program");
  EXPECT_EQ(server_->Get("/login").status, 200);  // still serving
  const std::string own = std::getenv("OPSDESK_BINARY");
  EXPECT_EQ(server_->Get("/admin/restart?newExeFilePath=" + testing::UrlEncode(own), admin_).body,
            "server restarted");
  // The same process runs the program again and serves on the same port.
  ASSERT_TRUE(server_->WaitForLog("restarting: exec"));
  std::string token;
  for (int i = 0; i < 100 && token.empty(); ++i) {
    token = server_->SignIn();
    if (token.empty()) std::this_thread::sleep_for(std::chrono::milliseconds(50));
  }
  EXPECT_FALSE(token.empty()) << server_->Log();
  admin_ = token;
}

// Disabling an operator (enable other than 1) ends its sign-in at once; "status" is only stored
// and shown, and a posted enable of 0 (left out of the update) disables nobody.
TEST_F(Access, DisabledOperatorsTokenIsRefused) {
  const struct {
    const char* field;
    const char* value;
    bool ends;
  } cases[] = {{"enable", "2", true}, {"status", "2", false}, {"enable", "0", false}};
  // A remark changes with each save, so that every one of them updates the row.
  int n = 0;
  for (const auto& c : cases) {
    const std::string name = "off" + std::to_string(n++);
    const std::string id = Operator(name, "");
    const std::string token = server_->SignIn(name, "pw-" + name);
    ASSERT_FALSE(token.empty());
    ASSERT_NE(server_->Get("/system/user/info", token).body, kTokenRefused);
    ASSERT_EQ(Post("/system/user/save", {{"id", id}, {c.field, c.value}, {"remark", name}}, admin_),
              kOk);
    const std::string info = server_->Get("/system/user/info", token).body;
    if (c.ends) {
      EXPECT_EQ(info, kTokenRefused) << c.field << "=" << c.value;
    } else {
      EXPECT_TRUE(StartsWith(info, R"({"code":0,"msg":"success")"))
          << c.field << "=" << c.value << " " << info;
    }
  }
}

// The sign-in is kept under the stored name, so disabling or deleting ends it whatever spelling
// the operator typed (the collation finds the row for each of them). In both token caches.
TEST(AccessTokens, EverySpellingEndsWithTheOperator) {
  for (int mode : {1, 2}) {
    Settings settings;
    settings.cache_mode = mode;
    ServerProcess server(settings);
    const std::string admin = server.SignIn();
    ASSERT_FALSE(admin.empty()) << server.Log();
    auto post = [&](const std::string& path, const Fields& fields) {
      return server.PostForm(path, FormBody(fields), admin).body;
    };
    // Both runs share the schema: the names end with the cache mode.
    const struct {
      const char* stored;
      const char* typed;
      const char* tail;  // typed after the mode
      bool remove;       // delete the operator, else disable it
    } cases[] = {
        {"dz2", "DZ2", "", false}, {"dz3", "dz3", " ", false}, {"dz4", "dź4", "", false},
        {"dz5", "DZ5", "", true},  {"dz6", "dz6", " ", true},
    };
    for (const auto& c : cases) {
      const std::string stored = c.stored + std::to_string(mode);
      const std::string typed = c.typed + std::to_string(mode) + c.tail;
      ASSERT_EQ(post("/system/user/save", {{"username", stored},
                                           {"password", "pw"},
                                           {"userType", "2"},
                                           {"enable", "1"},
                                           {"realName", stored}}),
                kOk);
      auto list = platform::json::Parse(post("/system/user/list", {{"username", stored}}));
      ASSERT_TRUE(list.ok && list.value["data"].is_array() && list.value["data"].size() == 1);
      const std::string id = std::to_string(list.value["data"][0]["id"].get<int64_t>());
      const std::string token = server.SignIn(testing::UrlEncode(typed), "pw");
      ASSERT_FALSE(token.empty()) << typed << " mode " << mode;
      ASSERT_NE(server.Get("/system/user/info", token).body, kTokenRefused) << typed;
      if (c.remove) {
        ASSERT_EQ(post("/system/user/delete", {{"id", id}}), kOk);
      } else {
        ASSERT_EQ(post("/system/user/save", {{"id", id}, {"enable", "2"}}), kOk);
      }
      EXPECT_EQ(server.Get("/system/user/info", token).body, kTokenRefused)
          << typed << " mode " << mode;
    }
  }
}

// What an operator tried in order to rise above its own rights: each save is refused with
// {"code":-1,"msg":"没有权限","data":""} and changes nothing that an administrator then reads.
TEST_F(Access, NoOperatorRisesAboveItsRights) {
  // The escalator holds the operators', roles' and menus' pages and the mail page.
  const std::string mail = Menu("esc-mail", "/system/gm/mail.html");
  const std::string pay = Menu("esc-pay", "/system/gm/pay.html");
  const std::string own_pages = Menu("esc-users", "/system/user/index") + "," +
                                Menu("esc-roles", "/system/role/index") + "," +
                                Menu("esc-menus", "/system/menu/index") + "," + mail;
  const std::string role = Role("escalator", own_pages);
  const std::string pay_role = Role("payer", pay);
  const std::string me = Operator("escalator", role);
  const std::string other = Operator("bystander", "");
  const std::string holder = Operator("holder", pay_role);  // holds a page the escalator lacks
  const std::string token = server_->SignIn("escalator", "pw-escalator");
  ASSERT_FALSE(token.empty()) << server_->Log();

  auto field = [&](const std::string& area, const std::string& id, const std::string& key) {
    auto got = platform::json::Parse(Post("/system/" + area + "/get", {{"id", id}}, admin_));
    if (!got.ok || !got.value["data"].is_object()) return std::string("?");
    return platform::json::Write(got.value["data"][key]);
  };
  auto role_menus = [&](const std::string& id) {
    auto info = platform::json::Parse(Post("/system/role/info", {{"roleId", id}}, admin_));
    return info.ok ? platform::json::Write(info.value["data"]["menus"]) : std::string("?");
  };
  auto roles_of = [&](const std::string& id) {
    auto info = platform::json::Parse(Post("/system/user/roleinfo", {{"userId", id}}, admin_));
    return info.ok ? platform::json::Write(info.value["data"]["roleIds"]) : std::string("?");
  };
  struct Case {
    std::string name, path;
    Fields fields;
    std::function<std::string()> state;  // what must stay as it was
  };
  const std::vector<Case> cases = {
      {"itself to administrator",
       "/system/user/save",
       {{"id", me}, {"userType", "1"}},
       [&] { return field("user", me, "userType"); }},
      {"another to administrator",
       "/system/user/save",
       {{"id", other}, {"userType", "1"}},
       [&] { return field("user", other, "userType"); }},
      {"the password of an operator that holds more",
       "/system/user/save",
       {{"id", holder}, {"password", "taken"}},
       [&] { return server_->SignIn("holder", "taken").empty() ? "kept" : "changed"; }},
      {"an operator that holds more, disabled",
       "/system/user/save",
       {{"id", holder}, {"enable", "2"}},
       [&] { return field("user", holder, "enable"); }},
      {"a new administrator",
       "/system/user/save",
       {{"username", "esc-new"}, {"password", "x"}, {"userType", "1"}},
       [&] {
         return Post("/system/user/list", {{"username", "esc-new"}}, admin_);
       }},
      {"the administrator's password",
       "/system/user/save",
       {{"id", "1"}, {"password", "stolen"}},
       [&] { return server_->SignIn("admin", "stolen").empty() ? "kept" : "changed"; }},
      {"the administrator's record",
       "/system/user/save",
       {{"id", "1"}, {"realName", "x"}},
       [&] { return field("user", "1", "realName"); }},
      {"the administrator's roles",
       "/system/user/rolesave",
       {{"userid", "1"}, {"roleids", role}},
       [&] { return roles_of("1"); }},
      {"the administrator deleted",
       "/system/user/delete",
       {{"id", "1"}},
       [&] { return field("user", "1", "username"); }},
      {"a role it holds gets a page it does not",
       "/system/role/menusave",
       {{"roleId", role}, {"menuIds", own_pages + "," + pay}},
       [&] { return role_menus(role); }},
      {"a role saved with a page it does not hold",
       "/system/role/save",
       {{"id", role}, {"name", "escalator"}, {"menus", own_pages + "," + pay}},
       [&] { return role_menus(role); }},
      {"a role that grants more, to itself",
       "/system/user/rolesave",
       {{"userid", me}, {"roleids", role + "," + pay_role}},
       [&] { return roles_of(me); }},
      {"its mail menu pointed at the pay page",
       "/system/menu/save",
       {{"id", mail}, {"url", "/system/gm/pay.html"}},
       [&] { return field("menu", mail, "url"); }},
      {"a new menu at the pay page",
       "/system/menu/save",
       {{"name", "esc-new-menu"}, {"url", "/system/gm/pay.html"}, {"parentId", "0"}},
       [&] {
         return Post("/system/menu/list", {{"name", "esc-new-menu"}}, admin_);
       }},
      // A save that posts no url keeps the stored one: the stored menu is judged too.
      {"the pay menu renamed",
       "/system/menu/save",
       {{"id", pay}, {"name", "renamed"}},
       [&] { return field("menu", pay, "name"); }},
      {"the pay menu disabled",
       "/system/menu/save",
       {{"id", pay}, {"enable", "2"}},
       [&] { return field("menu", pay, "enable"); }},
      {"the pay menu moved below its own",
       "/system/menu/save",
       {{"id", pay}, {"parentId", mail}},
       [&] { return field("menu", pay, "parentId"); }},
      {"the pay menu pointed at a page it holds",
       "/system/menu/save",
       {{"id", pay}, {"url", "/system/gm/mail.html"}},
       [&] { return field("menu", pay, "url"); }},
      {"the pay menu deleted",
       "/system/menu/delete",
       {{"id", pay}},
       [&] { return field("menu", pay, "name"); }},
  };
  for (const auto& c : cases) {
    const std::string before = c.state();
    EXPECT_EQ(Post(c.path, c.fields, token), kRefused) << c.name;
    EXPECT_EQ(c.state(), before) << c.name;
  }
  admin_ = server_->SignIn();
  // /admin and /debug stay closed, and what it does hold still works.
  EXPECT_EQ(server_->Get("/admin", token).body, kRefused);
  EXPECT_EQ(Post("/system/role/menusave", {{"roleId", role}, {"menuIds", own_pages}}, token), kOk);
  EXPECT_EQ(Post("/system/user/rolesave", {{"userid", other}, {"roleids", role}}, token), kOk);
  EXPECT_EQ(Post("/system/user/save", {{"id", other}, {"userType", "2"}, {"realName", "b"}}, token),
            kOk);
  EXPECT_EQ(Post("/system/menu/save", {{"id", mail}, {"url", "/system/gm/mail.html"}}, token), kOk);
  EXPECT_EQ(Post("/system/menu/save", {{"id", mail}, {"name", "esc-mail-renamed"}}, token), kOk);
  EXPECT_EQ(field("menu", mail, "name"), "\"esc-mail-renamed\"");
}

// Takeovers in two steps: an operator with the operators' page only, or the roles' page only,
// first strips what the target holds beyond its own pages, then resets, relinks or deletes it.
// Every change of an operator or a role is judged by what it holds before the change: each step
// is refused with {"code":-1,"msg":"没有权限","data":""} and the stored state stays; the same
// changes of an operator or a role within the actor's pages stay allowed.
TEST_F(Access, TwoStepTakeoversAreRefused) {
  const std::string users = Menu("step-users", "/system/user/index");
  const std::string roles = Menu("step-roles", "/system/role/index");
  const std::string pay = Menu("step-pay", "/system/gm/pay.html");
  const std::string users_role = Role("step-users", users);
  const std::string roles_role = Role("step-roles", roles);
  const std::string senior_role = Role("step-senior", users + "," + pay);
  const std::string within_role = Role("step-within", roles);
  const std::string more_role = Role("step-more", roles + "," + pay);
  const std::string by_users = Operator("step-by-users", users_role);
  const std::string by_roles = Operator("step-by-roles", roles_role);
  const std::string senior = Operator("step-senior", senior_role);
  const std::string junior = Operator("step-junior", users_role);
  const std::string u = server_->SignIn("step-by-users", "pw-step-by-users");
  const std::string r = server_->SignIn("step-by-roles", "pw-step-by-roles");
  ASSERT_FALSE(u.empty() || r.empty()) << server_->Log();

  auto field = [&](const std::string& area, const std::string& id, const std::string& key) {
    auto got = platform::json::Parse(Post("/system/" + area + "/get", {{"id", id}}, admin_));
    if (!got.ok || !got.value["data"].is_object()) return std::string("gone");
    return platform::json::Write(got.value["data"][key]);
  };
  auto role_menus = [&](const std::string& id) {
    auto info = platform::json::Parse(Post("/system/role/info", {{"roleId", id}}, admin_));
    return info.ok ? platform::json::Write(info.value["data"]["menus"]) : std::string("?");
  };
  auto roles_of = [&](const std::string& id) {
    auto info = platform::json::Parse(Post("/system/user/roleinfo", {{"userId", id}}, admin_));
    return info.ok ? platform::json::Write(info.value["data"]["roleIds"]) : std::string("?");
  };
  auto senior_state = [&] {
    return roles_of(senior) + field("user", senior, "username") + field("user", senior, "enable");
  };
  auto senior_password = [&] {
    return senior_state() + (server_->SignIn("step-senior", "taken").empty() ? "kept" : "changed");
  };
  struct Case {
    std::string name;
    const std::string& token;
    std::string path;
    Fields fields;
    std::function<std::string()> state;  // what must stay as it was
  };
  const std::vector<Case> refused = {
      {"strip the roles of an operator that holds more",
       u,
       "/system/user/rolesave",
       {{"userid", senior}, {"roleids", "0"}},
       senior_state},
      {"strip them with an empty list",
       u,
       "/system/user/rolesave",
       {{"userid", senior}, {"roleids", ""}},
       senior_state},
      {"hand it a role within its own pages",
       u,
       "/system/user/rolesave",
       {{"userid", senior}, {"roleids", users_role}},
       senior_state},
      {"then set its password",
       u,
       "/system/user/save",
       {{"id", senior}, {"password", "taken"}},
       senior_password},
      {"disable it", u, "/system/user/save", {{"id", senior}, {"enable", "2"}}, senior_state},
      {"delete it instead", u, "/system/user/delete", {{"id", senior}}, senior_state},
      {"a plain save of a role that grants more (empties its menus)",
       r,
       "/system/role/save",
       {{"id", more_role}, {"name", "step-more"}},
       [&] { return role_menus(more_role); }},
      {"a save of it with its own pages only",
       r,
       "/system/role/save",
       {{"id", more_role}, {"name", "step-more"}, {"menus", roles}},
       [&] { return role_menus(more_role); }},
      {"relink it to its own pages only",
       r,
       "/system/role/menusave",
       {{"roleId", more_role}, {"menuIds", roles}},
       [&] { return role_menus(more_role); }},
      {"delete it",
       r,
       "/system/role/delete",
       {{"id", more_role}},
       [&] { return field("role", more_role, "name") + role_menus(more_role); }},
  };
  for (const auto& c : refused) {
    const std::string before = c.state();
    EXPECT_EQ(Post(c.path, c.fields, c.token), kRefused) << c.name;
    EXPECT_EQ(c.state(), before) << c.name;
  }
  admin_ = server_->SignIn();
  // The same steps on an operator and a role within the actor's pages, each with what it leaves.
  struct Allowed {
    std::string name;
    const std::string& token;
    std::string path;
    Fields fields;
    std::function<std::string()> state;
    std::string after;
  };
  const std::string junior_signs_in = "signs in";
  const std::vector<Allowed> allowed = {
      {"strip the roles of an operator within its pages",
       u,
       "/system/user/rolesave",
       {{"userid", junior}, {"roleids", ""}},
       [&] { return roles_of(junior); },
       "\"\""},
      {"hand it a role within them",
       u,
       "/system/user/rolesave",
       {{"userid", junior}, {"roleids", users_role}},
       [&] { return roles_of(junior); },
       "\"" + users_role + "\""},
      {"set its password",
       u,
       "/system/user/save",
       {{"id", junior}, {"password", "reset"}},
       [&] { return server_->SignIn("step-junior", "reset").empty() ? "no" : junior_signs_in; },
       junior_signs_in},
      {"delete it",
       u,
       "/system/user/delete",
       {{"id", junior}},
       [&] { return field("user", junior, "username"); },
       "gone"},
      {"a plain save of a role within its pages",
       r,
       "/system/role/save",
       {{"id", within_role}, {"name", "step-within"}},
       [&] { return role_menus(within_role); },
       "[]"},
      {"relink it",
       r,
       "/system/role/menusave",
       {{"roleId", within_role}, {"menuIds", roles}},
       [&] { return role_menus(within_role); },
       "[\"" + roles + "\"]"},
      {"delete it",
       r,
       "/system/role/delete",
       {{"id", within_role}},
       [&] { return field("role", within_role, "name"); },
       "gone"},
  };
  for (const auto& c : allowed) {
    EXPECT_EQ(Post(c.path, c.fields, c.token), kOk) << c.name;
    EXPECT_EQ(c.state(), c.after) << c.name;
  }
}

}  // namespace
}  // namespace opsdesk::e2e
