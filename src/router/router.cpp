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

}  // namespace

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
  const std::string prefix = config.String("url-path");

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
  }
  // The explicit {id} routes, area by area in the same order.
  system.Get("/user/get/{id}", api::user::Action::Get);
  system.Any("/user/delete/{id}", api::user::Action::Delete);
  system.Get("/department/get/{id}", api::department::Action::Get);
  system.Any("/department/delete/{id}", api::department::Action::Delete);
  system.Get("/log/get/{id}", api::log::Action::Get);
  system.Any("/log/delete/{id}", api::log::Action::Delete);
  system.Get("/menu/get/{id}", api::menu::Action::Get);
  system.Any("/menu/delete/{id}", api::menu::Action::Delete);
  system.Get("/role/get/{id}", api::role::Action::Get);
  system.Any("/role/delete/{id}", api::role::Action::Delete);
  system.Get("/config/get/{id}", api::config::Action::Get);
  system.Any("/config/delete/{id}", api::config::Action::Delete);
  system.Get("/game/getserverdetail/{id}", api::game::Action::GetServerDetail);
  system.Any("/game/delserver/{id}", api::game::Action::DelServer);
  system.Get("/game/getwhitelistdetail/{id}", api::game::Action::GetWhiteListDetail);
  system.Any("/game/delwhitelist/{id}", api::game::Action::DelWhiteList);
  system.Get("/game/getblacklistdetail/{id}", api::game::Action::GetBlackListDetail);
  system.Any("/game/delblacklist/{id}", api::game::Action::DelBlackList);
  system.Get("/game/getnoticeinfodetail/{id}", api::game::Action::GetNoticeInfoDetail);
  system.Any("/game/delnoticeinfo/{id}", api::game::Action::DelNoticeInfo);
  system.Get("/game/setsilence/{id}", api::game::Action::SetSilence);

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
