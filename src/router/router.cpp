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
#include "app/component/access/access.h"
#include "app/component/middle/middle.h"
#include "app/component/signin/signin.h"
#include "app/component/started/started.h"
#include "app/constants/constants.h"
#include "app/constants/pages.h"
#include "library/base/base.h"
#include "platform/core/holder.h"
#include "platform/core/text.h"
#include "platform/log/log.h"
#include "platform/mysql/mysql.h"
#include "veskel/token_auth.h"

namespace opsdesk::router {

namespace web = platform::web;
namespace api = app::api;
namespace mw = app::component::middle;

using platform::text::EndsWith;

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

const std::vector<Area>& Areas() {
  static const std::vector<Area> areas = {
      {"user", &api::user::Action::Routes}, {"department", &api::department::Action::Routes},
      {"log", &api::log::Action::Routes},   {"menu", &api::menu::Action::Routes},
      {"role", &api::role::Action::Routes}, {"config", &api::config::Action::Routes},
      {"game", &api::game::Action::Routes}, {"gm", &api::gm::Action::Routes},
  };
  return areas;
}

void BindAreas(web::Group& system, const app::Context& ctx) {
  for (const auto& area : Areas()) app::BindArea(system, area.name, area.routes(), ctx);
}

bool AuthBefore(web::Request& request) {
  // Only a route bound to an area's Index handler at a path ending in "index" opens without a
  // token; any other path that merely ends in "index" is checked.
  const web::RouteInfo* route = request.Route();
  return !(route != nullptr && route->name == "Index" && EndsWith(request.Path(), "index"));
}

namespace {

// The token a request's head carries, where the token check reads it: the Authorization header
// when there is one (a header not of the form "Bearer <token>" carries none), else the query's.
std::string RequestToken(const web::RequestHead& head) {
  const std::string_view header = head.Header("Authorization");
  if (!header.empty()) return header.starts_with("Bearer ") ? std::string(header.substr(7)) : "";
  return head.QueryValue("token");
}

}  // namespace

void DecideBodies(web::ServerOptions& options, const app::Context& ctx) {
  const std::shared_ptr<veskel::TokenAuth> token = ctx.token;
  if (!token) return;
  options.body_sender = [token](const web::RequestHead& head, bool may_wait) {
    using Kind = web::BodySender::Kind;
    using Held = veskel::TokenAuth::Holder::Kind;
    web::BodySender sender;
    const std::string_view path = head.target.substr(0, head.target.find_first_of("?#"));
    sender.sign_in = web::NormalisePath(path) == token->LoginPath;
    const veskel::TokenAuth::Holder holder = token->HolderOf(RequestToken(head), may_wait);
    switch (holder.kind) {
      case Held::Outsider:
        break;
      case Held::Refused:
        sender.kind = Kind::Refused;
        break;
      case Held::Unknown:
        sender.kind = Kind::Unknown;
        break;
      case Held::Operator:
        sender.kind = Kind::Operator;
        sender.holder = holder.id > 0 ? "id:" + std::to_string(holder.id) : "key:" + holder.userKey;
        break;
    }
    return sender;
  };
  options.token_check_tests = [token](web::Request& request) { return token->Tests(request); };
}

bool bindRouter(web::Router& router, app::Context& ctx) {
  const platform::config::Snapshot& config = *ctx.config;
  const std::string configured = config.String("url-path");
  const auto url_path = UrlPath(configured);
  if (!url_path) {
    platform::log::Error(
        "url-path must be empty or a path that begins with \"/\" (no braces or stars), got \"{}\"",
        configured);
    return false;
  }
  const std::string& prefix = *url_path;

  // None of the three waits on a store: a path without a route is answered on the network thread.
  router.Use("/*", mw::MiddlewareCors, web::NeverBlocks);
  // The log reads the token object when a request comes (it is made below, before any does).
  router.Use(
      prefix + "/*",
      [c = &ctx](web::Request& request, web::Next next) {
        mw::LogRequest(request, std::move(next), *c, c->token.get());
      },
      web::NeverBlocks);
  router.Use(prefix + "/*", mw::MiddlewareCommon, web::NeverBlocks);

  // The pages render their templates and touch no store: they never wait behind the handlers.
  const app::Context* c = &ctx;
  auto page = [c](void (*handler)(web::Request&, const app::Context&)) {
    return [c, handler](web::Request& request) { handler(request, *c); };
  };
  router.AnyNeverBlocks(prefix + "/", page(api::common::Login));
  router.AnyNeverBlocks(prefix + "/login", page(api::common::Login));
  router.AnyNeverBlocks(prefix + "/main.html", page(api::common::Index));
  router.AnyNeverBlocks(prefix + "/welcome", page(api::common::Welcome));
  router.AnyNeverBlocks(prefix + "/admin/welcome.html", page(api::common::Welcome));

  router.Any("/SendGM", [c](web::Request& request) { api::common::GM(request, *c); });
  router.Any("/SendMail", [c](web::Request& request) { api::common::SendMail(request, *c); });
  router.Bind("", "/gm/downloadcdk/{ticke}",
              [c](web::Request& request) { api::gm::Action::DownloadCdk(request, *c); }, "",
              {std::string(app::constants::pages::CdkCode)});

  web::Group system = router.MakeGroup(prefix + "/system");
  BindAreas(system, ctx);

  // The token object outlives its own hooks, so the hooks that reach it hold a plain pointer to it
  // (a shared one would keep it alive through itself).
  auto token = std::make_shared<veskel::TokenAuth>();
  token->CacheMode = static_cast<int8_t>(config.Int("veskel.cache-mode"));
  // An out-of-range setting must not wrap into a valid mode.
  if (int64_t mode = config.Int("veskel.cache-mode"); mode < -128 || mode > 127)
    token->CacheMode = 127;
  token->MultiLogin = config.Bool("veskel.multi-login");
  token->Redis = ctx.redis;
  token->Time = ctx.clock;
  token->Config = ctx.config;
  token->LoginPath = prefix + "/login/submit";
  // The sign-in decides before the token is issued and answers after it is stored; one object, so
  // that one throttle counts every attempt.
  auto sign_in = std::make_shared<app::component::signin::SignIn>(
      [clock = ctx.clock] { return clock->NowMs(); });
  token->LoginBeforeFunc = [c, sign_in](web::Request& request) {
    return api::common::LoginSubmit(request, *c, *sign_in);
  };
  token->LoginAfterFunc = [t = token.get(), c, sign_in](web::Request& request,
                                                        const veskel::Resp& issued) {
    sign_in->Answer(request, *c, *t, issued);
  };
  token->LogoutPath = prefix + "/user/logout";
  token->LogoutBeforeFunc = [c](web::Request& request) {
    return api::common::LogoutBefore(request, *c);
  };
  token->AuthPaths =
      std::vector<std::string>{prefix + "/user", prefix + "/system", "/SendGM", "/SendMail",
                               "/debug",         "/gm/downloadcdk",  "/admin"};
  token->AuthExcludePaths = std::vector<std::string>{prefix + "/admin/welcome.html"};
  token->GlobalMiddleware = true;
  token->AuthBeforeFunc = AuthBefore;
  // A passed token check keeps its operator on the request for every later reader, and holds
  // only while the operator's record is enabled and still carries the token's name; then the
  // access check of the operator's roles. The request log learns what was decided.
  token->AuthAfterFunc = [t = token.get(), c, prefix](web::Request& request,
                                                      const veskel::Resp& result, web::Next next) {
    const veskel::Resp verdict = result.Success() ? app::component::access::ConfirmHolder(
                                                        request, c->mysql.get(), *t, result)
                                                  : result;
    const bool accepted = verdict.Success() && !app::component::access::HolderGone(request);
    // From here on the request's lines take the signed-in bound.
    if (accepted) request.SetSignedIn();
    mw::TokenDecided(request, accepted);
    if (!verdict.Success()) return t->DefaultAuthAfter(request, verdict, next);
    // The rest of the request runs for the token's operator: it takes that operator's share.
    platform::HolderScope holder(app::component::access::HolderOf(request));
    app::component::access::Check(request, c->mysql.get(), prefix, t->LogoutPath, next);
  };
  // A name passes from one operator record to another (a rename, then a new operator): a repeated
  // sign-in hands back a live token only to the record that holds it.
  token->SameHolderFunc = library::bean::SameOperator;

  // A body beyond a few kilobytes is for signed-in operators, decided from the head before the
  // body is read: by the token check's in-process cache, or (in Redis, which the network thread
  // must not wait on) by the token's key. A server given DecideBodies asks the cache everywhere.
  router.TrustBodiesOf([t = token.get()](const web::RequestHead& head) {
    const auto kind = t->HolderOf(RequestToken(head), /*may_wait=*/false).kind;
    return kind == veskel::TokenAuth::Holder::Kind::Operator ||
           kind == veskel::TokenAuth::Holder::Kind::Unknown;
  });

  ctx.token = token;
  return token->Start(router);
}

bool Start(web::Router& router, app::Context& ctx) {
  platform::log::Info("########router start...");
  // The unsigned requests' lines count the seconds of the context's clock.
  router.UnsignedLines().SetClock(ctx.clock);
  if (!bindRouter(router, ctx)) return false;
  if (ctx.debug.load()) {
    if (ctx.mysql) ctx.mysql->SetDebug(true);
  }
  const app::Context* c = &ctx;
  router.Any("/debug", [c](web::Request& request) { api::common::Debug(request, *c); });
  router.OnStatus(301, [c](web::Request& request) { api::common::Error301(request, *c); });
  router.OnStatus(404, [c](web::Request& request) { api::common::Error404(request, *c); });
  router.OnStatus(500, [c](web::Request& request) { api::common::Error500(request, *c); });
  router.Rewrite("/favicon.ico", "/resources/images/favicon.ico");
  router.EnableAdmin("/admin");
  app::component::started::StartLog(ctx.mysql.get(), *ctx.config);
  platform::log::Info("########router finish.");
  return true;
}

}  // namespace opsdesk::router
