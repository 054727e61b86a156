// The access rules as pure functions: what a route needs from what it was declared with, the page
// a menu url names, and the decision.
#include "app/component/access/access.h"

#include <gtest/gtest.h>

#include "app/constants/pages.h"

namespace opsdesk::app::component::access {
namespace {

using Kind = Need::Kind;
namespace pages = constants::pages;

// This NeedOf reads a RouteInfo built from the pattern and its declared access list, plus the
// pattern of the sign-out route. An empty list gives SignedIn only for that sign-out pattern and
// Admin for any other pattern. The pages::Own marker gives Own, and page urls give Page.
TEST(AccessRules, WhatARouteNeeds) {
  const std::string own(pages::Own);
  const struct {
    const char* pattern;
    std::vector<std::string> access;
    Kind kind;
  } cases[] = {
      {"/back/user/logout", {}, Kind::SignedIn},
      {"/user/logout", {}, Kind::Admin},  // not the sign-out under this url-path
      {"/back/system/user/info", {own}, Kind::Own},
      {"/back/system/gm/pay", {"/system/gm/pay.html"}, Kind::Page},
      {"/back/system/game/getserverlist",
       {"/system/gm/pay.html", "/system/gm/mail.html"},
       Kind::Page},
      {"/admin/restart", {}, Kind::Admin},
      {"/SendGM", {}, Kind::Admin},
  };
  for (const auto& c : cases) {
    // Only the pattern and the access list are set; the method and the handler name stay empty.
    platform::web::RouteInfo route{"", c.pattern, "", c.access};
    Need n = NeedOf(route, "/back/user/logout");
    EXPECT_EQ(n.kind, c.kind) << c.pattern;
    // Pages are checked only for Page rows, since no other kind in the table carries a page list.
    if (c.kind == Kind::Page) {
      EXPECT_EQ(n.pages, c.access) << c.pattern;
    }
  }
}

// PageOfMenu maps a menu url to the page it names, relative to "/back". A missing leading slash is
// added, and the prefix and any query string are dropped. A url outside the prefix is kept as it
// is. A ".." step, a url with a scheme and host, or the empty url give nullopt.
TEST(AccessRules, ThePageAMenuUrlNames) {
  const struct {
    const char* url;
    std::optional<std::string> page;
  } cases[] = {
      {"/system/user/index", "/system/user/index"},
      {"system/gm/mail.html", "/system/gm/mail.html"},  // the home page opens it under the prefix
      {"/back/system/log/index", "/system/log/index"},
      {"/system/log/index?x=1", "/system/log/index"},
      {"/back/other", "/back/other"},
      {"/system/user/../role/index", std::nullopt},
      {"http://elsewhere/system/user/index", std::nullopt},
      {"", std::nullopt},
  };
  for (const auto& c : cases) EXPECT_EQ(PageOfMenu(c.url, "/back"), c.page) << c.url;
}

// Pages are matched one by one: holding mail.html satisfies a list that includes it, but not pay
// alone, though both sit under /system/gm. Type 1 passes whatever the need; Own passes a type-2
// user holding no menus.
TEST(AccessRules, TheDecision) {
  const Need list{Kind::Page, {"/system/gm/mail.html", "/system/gm/pay.html"}};
  const Need pay{Kind::Page, {"/system/gm/pay.html"}};
  const struct {
    const char* name;
    Need need;
    int64_t user_type;
    std::vector<std::string> menus;
    bool allowed;
  } cases[] = {
      {"one page of a shared list", list, 2, {"/system/gm/mail.html"}, true},
      {"a page of the same area is not another", pay, 2, {"/system/gm/mail.html"}, false},
      {"the route's own page", pay, 2, {"/system/game/server.html", "/system/gm/pay.html"}, true},
      {"no menus", pay, 2, {}, false},
      {"administrator", pay, 1, {}, true},
      {"no page declared", Need{Kind::Admin, {}}, 2, {"/system/gm/pay.html"}, false},
      {"no page declared, administrator", Need{Kind::Admin, {}}, 1, {}, true},
      {"own routes", Need{Kind::Own, {}}, 2, {}, true},
  };
  // The case name in the failure message points to the row that broke.
  for (const auto& c : cases)
    EXPECT_EQ(Allowed(c.need, c.user_type, c.menus, ""), c.allowed) << c.name;
  EXPECT_EQ(Refusal().Json(), R"({"code":-1,"msg":"没有权限","data":""})");
}

}  // namespace
}  // namespace opsdesk::app::component::access
