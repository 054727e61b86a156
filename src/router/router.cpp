#include "router/router.h"

#include <memory>
#include <string>

#include "app/api/common/common.h"
#include "app/api/config/action.h"
#include "app/api/department/action.h"
#include "app/api/game/action.h"
#include "app/api/gm/action.h"
#include "app/api/log/action.h"
#include "app/api/menu/action.h"
#include "app/api/role/action.h"
#include "app/api/user/action.h"
#include "app/component/middle/middle.h"
#include "app/component/started/started.h"
#include "app/constants/constants.h"
#include "library/base/base.h"
#include "platform/log/log.h"
#include "platform/mysql/mysql.h"
#include "veskel/token_auth.h"

namespace opsdesk::router {

namespace web = platform::web;
namespace api = app::api;
namespace mw = app::component::middle;

namespace {

web::MethodTable ToWeb(const library::base::MethodTable& table) {
  web::MethodTable out;
  out.reserve(table.size());
  for (const auto& m : table) out.push_back({std::string(m.name), m.handler});
  return out;
}

bool EndsWith(std::string_view s, std::string_view tail) {
  return s.size() >= tail.size() && s.compare(s.size() - tail.size(), tail.size(), tail) == 0;
}

// Each area's routes with a path parameter, bound right after the area's handler object.
struct IdRoute {
  bool get_only;
  const char* path;
  library::base::HandlerFunc handler;
};

std::vector<IdRoute> IdRoutes(std::string_view area) {
  using G = std::vector<IdRoute>;
  if (area == "user")
    return G{{true, "/user/get/{id}", api::user::Action::Get},
             {false, "/user/delete/{id}", api::user::Action::Delete}};
  if (area == "department")
    return G{{true, "/department/get/{id}", api::department::Action::Get},
             {false, "/department/delete/{id}", api::department::Action::Delete}};
  if (area == "log")
    return G{{true, "/log/get/{id}", api::log::Action::Get},
             {false, "/log/delete/{id}", api::log::Action::Delete}};
  if (area == "menu")
    return G{{true, "/menu/get/{id}", api::menu::Action::Get},
             {false, "/menu/delete/{id}", api::menu::Action::Delete}};
  if (area == "role")
    return G{{true, "/role/get/{id}", api::role::Action::Get},
             {false, "/role/delete/{id}", api::role::Action::Delete}};
  if (area == "config")
    return G{{true, "/config/get/{id}", api::config::Action::Get},
             {false, "/config/delete/{id}", api::config::Action::Delete}};
  if (area == "game")
    return G{{true, "/game/getserverdetail/{id}", api::game::Action::GetServerDetail},
             {false, "/game/delserver/{id}", api::game::Action::DelServer},
             {true, "/game/getwhitelistdetail/{id}", api::game::Action::GetWhiteListDetail},
             {false, "/game/delwhitelist/{id}", api::game::Action::DelWhiteList},
             {true, "/game/getblacklistdetail/{id}", api::game::Action::GetBlackListDetail},
             {false, "/game/delblacklist/{id}", api::game::Action::DelBlackList},
             {true, "/game/getnoticeinfodetail/{id}", api::game::Action::GetNoticeInfoDetail},
             {false, "/game/delnoticeinfo/{id}", api::game::Action::DelNoticeInfo},
             {true, "/game/setsilence/{id}", api::game::Action::SetSilence}};
  return {};
}

}  // namespace

std::optional<std::string> UrlPath(std::string_view configured) {
  if (configured.empty()) return std::string();
  // Request paths arrive normalised; the token check compares its prefixes with them as text, so
  // the prefix must have the same form ("/back/" as "/back"), or it would guard nothing.
  auto normal = web::NormalisePath(configured);
  if (!normal) return std::nullopt;
  if (*normal == "/") return std::string();
  // A brace or a star would make the prefix a pattern, which the token check cannot follow.
  if (normal->find_first_of("{}*") != std::string::npos) return std::nullopt;
  return normal;
}

std::vector<Area> Areas() {
  return {
      {"user", ToWeb(api::user::Action::Methods())},
      {"department", ToWeb(api::department::Action::Methods())},
      {"log", ToWeb(api::log::Action::Methods())},
      {"menu", ToWeb(api::menu::Action::Methods())},
      {"role", ToWeb(api::role::Action::Methods())},
      {"config", ToWeb(api::config::Action::Methods())},
      {"game", ToWeb(api::game::Action::Methods())},
      {"gm", ToWeb(api::gm::Action::Methods())},
  };
}

bool AuthBefore(web::Request& request) {
  // Only a route bound to an area's Index handler at a path ending in "index" opens without a
  // token; any other path that merely ends in "index" is checked.
  const web::RouteInfo* route = request.Route();
  return !(route != nullptr && route->name == "Index" && EndsWith(request.Path(), "index"));
}

bool bindRouter(web::Router& router, const platform::config::Snapshot& config) {
  const std::string configured = config.String("url-path");
  const auto url_path = UrlPath(configured);
  if (!url_path) {
    platform::log::Error(
        "url-path must be empty or a path that begins with \"/\" (no braces or stars), got \"{}\"",
        configured);
    return false;
  }
  const std::string& prefix = *url_path;

  router.Use("/*", mw::MiddlewareCors);
  router.Use(prefix + "/*", mw::MiddlewareLog);
  router.Use(prefix + "/*", mw::MiddlewareCommon);

  router.Any(prefix + "/", api::common::Login);
  router.Any(prefix + "/login", api::common::Login);
  router.Any(prefix + "/main.html", api::common::Index);
  router.Any(prefix + "/welcome", api::common::Welcome);
  router.Any(prefix + "/admin/welcome.html", api::common::Welcome);

  router.Any("/SendGM", api::common::GM);
  router.Any("/SendMail", api::common::SendMail);
  router.Any("/gm/downloadcdk/{ticke}", api::gm::Action::DownloadCdk);

  web::Group system = router.MakeGroup(prefix + "/system");
  for (const auto& area : Areas()) {
    system.BindObject("/" + std::string(area.name), area.methods);
    for (const auto& id : IdRoutes(area.name)) {
      if (id.get_only) {
        system.Get(id.path, id.handler);
      } else {
        system.Any(id.path, id.handler);
      }
    }
  }

  auto token = std::make_shared<veskel::TokenAuth>();
  token->CacheMode = static_cast<int8_t>(config.Int("veskel.cache-mode"));
  // An out-of-range setting must not wrap into a valid mode.
  if (int64_t mode = config.Int("veskel.cache-mode"); mode < -128 || mode > 127)
    token->CacheMode = 127;
  token->MultiLogin = config.Bool("veskel.multi-login");
  token->LoginPath = prefix + "/login/submit";
  token->LoginBeforeFunc = api::common::LoginSubmit;
  token->LogoutPath = prefix + "/user/logout";
  token->LogoutBeforeFunc = api::common::LogoutBefore;
  token->AuthPaths =
      std::vector<std::string>{prefix + "/user", prefix + "/system", "/SendGM", "/SendMail",
                               "/debug",         "/gm/downloadcdk",  "/admin"};
  token->AuthExcludePaths = std::vector<std::string>{prefix + "/admin/welcome.html"};
  token->GlobalMiddleware = true;
  token->AuthBeforeFunc = AuthBefore;

  library::base::SetToken(token);
  return token->Start(router);
}

bool Start(web::Router& router, const platform::config::Snapshot& config) {
  platform::log::Info("########router start...");
  if (!bindRouter(router, config)) return false;
  if (app::constants::DEBUG.load()) {
    if (auto db = platform::mysql::Group("default")) db->SetDebug(true);
  }
  router.Any("/debug", api::common::Debug);
  router.OnStatus(301, api::common::Error301);
  router.OnStatus(404, api::common::Error404);
  router.OnStatus(500, api::common::Error500);
  router.Rewrite("/favicon.ico", "/resources/images/favicon.ico");
  router.EnableAdmin("/admin");
  app::component::started::StartLog();
  platform::log::Info("########router finish.");
  return true;
}

}  // namespace opsdesk::router
