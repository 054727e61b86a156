// Access by role on the real binary: what an operator without roles, an operator whose role grants
// one area, and an administrator may call, route by route; the built-in admin pages and the
// restart page; a disabled operator's token.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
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

// What the rules say of a path for an operator of user type 2 whose roles grant `areas`.
bool Expected(const std::string& path, const std::vector<std::string>& areas) {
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
  auto has = [&](const std::string& a) {
    for (const auto& x : areas) {
      if (x == a) return true;
    }
    return false;
  };
  if (StartsWith(path, "/gm/downloadcdk/")) return has("gm");
  if (path == "/system/department/list" && has("user")) return true;
  if (path == "/system/menu/list" && has("role")) return true;
  if (path == "/system/game/getserverlist" && has("gm")) return true;
  for (const char* area : {"user", "department", "log", "menu", "role", "config", "game", "gm"}) {
    const std::string base = std::string("/system/") + area;
    if (path == base || StartsWith(path, base + "/")) return has(area);
  }
  return false;  // /SendGM, /SendMail, /debug
}

TEST_F(Access, EveryRouteForNoRolesOneAreaAndTheAdministrator) {
  const auto routes = AllRoutes();
  ASSERT_EQ(routes.size(), 147u);
  const std::string game_menu = Menu("区服页", "/system/game/server.html");
  const std::string game_role = Role("game only", game_menu);
  Operator("noroles", "");
  Operator("gameop", game_role);

  struct Who {
    std::string name;
    std::vector<std::string> areas;
    bool admin;
  };
  const Who people[] = {{"noroles", {}, false}, {"gameop", {"game"}, false}, {"admin", {}, true}};
  for (const auto& who : people) {
    const std::string token = who.admin ? admin_ : server_->SignIn(who.name, "pw-" + who.name);
    ASSERT_FALSE(token.empty()) << who.name << server_->Log();
    for (const auto& r : routes) {
      // The sign-out ends the token and the debug switch would silence the log: both last.
      if (r.path == "/user/logout" || r.path == "/debug") continue;
      const bool want = who.admin || Expected(r.path, who.areas);
      const std::string body = server_->Get(r.path, token).body;
      if (want) {
        EXPECT_NE(body, kRefused) << who.name << " " << r.path;
      } else {
        EXPECT_EQ(body, kRefused) << who.name << " " << r.path;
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
  auto warn = server_->LogLines("access refused: operator gameop");
  ASSERT_FALSE(warn.empty());
  EXPECT_NE(warn.front().find("[WARN]"), std::string::npos) << warn.front();
  EXPECT_NE(server_->Log().find("access refused: operator gameop (id "), std::string::npos);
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

// Disabling an operator (enable or status other than 1) ends its sign-in at once.
TEST_F(Access, DisabledOperatorsTokenIsRefused) {
  for (const char* field : {"enable", "status"}) {
    const std::string name = std::string("off_") + field;
    const std::string id = Operator(name, "");
    const std::string token = server_->SignIn(name, "pw-" + name);
    ASSERT_FALSE(token.empty());
    ASSERT_NE(server_->Get("/system/user/info", token).body, kTokenRefused);
    ASSERT_EQ(Post("/system/user/save", {{"id", id}, {field, "2"}}, admin_), kOk);
    EXPECT_EQ(server_->Get("/system/user/info", token).body, kTokenRefused) << field;
  }
}

}  // namespace
}  // namespace opsdesk::e2e
