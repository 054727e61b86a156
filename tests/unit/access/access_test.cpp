// The access rules as pure functions: what a path needs under a url-path, and which menu urls
// grant an area.
#include "app/component/access/access.h"

#include <gtest/gtest.h>

namespace opsdesk::app::component::access {
namespace {

using Kind = Need::Kind;

// Each row gives the kind and the area list NeedOf returns with "/back" as the url-path. A path
// outside "/back" (such as "/user/logout") or one naming no listed area falls to Admin. A trailing
// id after "/back/system/user/info" turns the signed-in page back into the user area.
TEST(AccessRules, WhatAPathNeedsUnderAUrlPath) {
  const struct {
    const char* path;
    Kind kind;
    // Areas are compared as a whole vector, so their order counts:
    // "/back/system/game/getserverlist" must give game before gm.
    std::vector<std::string> areas;
  } cases[] = {
      {"/back/system/game/getserverlist", Kind::Area, {"game", "gm"}},
      {"/back/system/department/list", Kind::Area, {"department", "user"}},
      {"/back/system/department/page", Kind::Area, {"department"}},
      {"/back/system/menu/list", Kind::Area, {"menu", "role"}},
      {"/back/system/user", Kind::Area, {"user"}},
      {"/back/system/user/get/5", Kind::Area, {"user"}},
      {"/back/system/user/info", Kind::SignedIn, {}},
      {"/back/system/user/menu", Kind::SignedIn, {}},
      {"/back/system/user/password", Kind::SignedIn, {}},
      {"/back/system/user/info/5", Kind::Area, {"user"}},
      {"/back/user/logout", Kind::SignedIn, {}},
      {"/user/logout", Kind::Admin, {}},  // not the sign-out under this url-path
      {"/system/user/info", Kind::Admin, {}},
      {"/gm/downloadcdk/x", Kind::Area, {"gm"}},
      {"/admin/restart", Kind::Admin, {}},
      {"/admin", Kind::Admin, {}},
      {"/debug", Kind::Admin, {}},
      {"/SendGM", Kind::Admin, {}},
      {"/SendMail", Kind::Admin, {}},
      {"/back/system", Kind::Admin, {}},
      {"/back/username", Kind::Admin, {}},
  };
  for (const auto& c : cases) {
    // Every row uses the same url-path, so only the path decides the result.
    Need n = NeedOf(c.path, "/back");
    EXPECT_EQ(n.kind, c.kind) << c.path;
    EXPECT_EQ(n.areas, c.areas) << c.path;
  }
}

// MenuGrants takes a menu url, an area and the url-path. A missing leading slash, the "/back"
// prefix and a query string still grant. A url naming no page below the area, a longer segment
// such as "userx", a ".." step, a url with a host, or the empty url do not.
TEST(AccessRules, MenuUrlsThatGrantAnArea) {
  const struct {
    const char* url;
    const char* area;
    bool grants;
  } cases[] = {
      {"/system/user/index", "user", true},
      {"/system/game/server.html", "game", true},
      {"system/gm/mail.html", "gm", true},  // the home page opens it under the prefix
      {"/back/system/log/index", "log", true},
      {"/system/log/index?x=1", "log", true},
      {"/system/user/index", "role", false},
      {"/system/user", "user", false},  // names no page under the area
      {"/system/userx/index", "user", false},
      {"/system/user/../role/index", "role", false},
      {"http://elsewhere/system/user/index", "user", false},
      {"", "user", false},
  };
  for (const auto& c : cases) EXPECT_EQ(MenuGrants(c.url, c.area, "/back"), c.grants) << c.url;
}

// User type 1 passes Area and Admin needs with no menus. Type 2 needs a menu that grants one of
// the listed areas and never passes Admin. A SignedIn need passes even for type 0.
TEST(AccessRules, TheDecision) {
  const Need game{Kind::Area, {"game", "gm"}};
  const std::vector<std::string> gm_menus = {"/system/gm/mail.html"};
  EXPECT_TRUE(Allowed(game, 2, gm_menus, ""));
  EXPECT_FALSE(Allowed(game, 2, {}, ""));
  EXPECT_TRUE(Allowed(game, 1, {}, ""));
  EXPECT_FALSE(Allowed(Need{Kind::Admin, {}}, 2, gm_menus, ""));
  EXPECT_TRUE(Allowed(Need{Kind::Admin, {}}, 1, {}, ""));
  EXPECT_TRUE(Allowed(Need{Kind::SignedIn, {}}, 0, {}, ""));
  // Refusal's JSON is compared byte for byte, so its key order and message text are held too.
  EXPECT_EQ(Refusal().Json(), R"({"code":-1,"msg":"没有权限","data":""})");
}

}  // namespace
}  // namespace opsdesk::app::component::access
