#include "app/api/common/common.h"

#include <mutex>
#include <string_view>

#include "app/api/records/handlers.h"
#include "app/component/signin/signin.h"
#include "app/constants/constants.h"
#include "app/context/context.h"
#include "app/service/oplog/oplog.h"
#include "app/service/user/user_svc.h"
#include "library/base/base.h"
#include "library/netutil/gmcmd.h"
#include "platform/config/config.h"
#include "platform/conv/conv.h"
#include "platform/log/log.h"
#include "platform/mysql/mysql.h"
#include "platform/time/time.h"

namespace opsdesk::app::api::common {

namespace base = library::base;
namespace conv = platform::conv;
namespace log = platform::log;
namespace json = platform::json;
namespace user_svc = service::user;

namespace {

// The test server of "/SendGM": the GM port of this machine.
constexpr std::string_view kTestGmHost = "127.0.0.1";
constexpr std::string_view kTestGmPort = "7904";

// The request's own values, made only for a page that reads them.
platform::tmpl::Renderer::ValuesSource ValuesOf(const Request& request) {
  return [&request] { return records::RequestValues(request); };
}

// Renders a page with the handler's values over the request's own; a failure is logged and its
// text is the answer. The page is sent as the renderer keeps it.
void RenderPage(Request& request, const app::Context& ctx, std::string_view name,
                const json::Value& values) {
  auto html = ctx.templates->RenderShared(name, values, ValuesOf(request));
  if (!html) {
    log::Error("{}", html.error());
    request.Response().WriteText(html.error());
    return;
  }
  request.Response().WriteHtml(std::move(html).value());
}

void RespError(Request& request, const app::Context& ctx, int code) {
  request.Lines().Print("{} {} error page", request.Path(), code);
  auto& response = request.Response();
  if (code == 500) {
    // The failure text stays in the process log; the client gets the status answer alone.
    if (!response.Body().empty())
      request.Lines().Error("{} failed: {}", request.Path(), response.Body());
    response.ClearBody();
    response.RemoveHeader("Content-Type");
  }
  if (request.Path().find("html") == std::string::npos) {
    // Written and returned from rather than ended by the exit signal: every request for a path
    // without a route comes here, and the signal's unwinding would cost more than the answer.
    response.WriteJson(
        library::resp::Resp{code, "error page", json::Value(request.Path())}.ToValue());
    return;
  }
  auto html = ctx.templates->RenderShared("error/" + std::to_string(code) + ".html",
                                          json::Value{{"error", ""}}, ValuesOf(request));
  if (!html) {
    log::Error("{}", html.error());
    return;
  }
  response.WriteHtml(std::move(html).value());
}

// A field that must stay one token of a GM command line.
bool RefuseToken(Request& request, std::string_view field, const std::string& value) {
  if (library::netutil::IsGmcmdToken(value)) return false;
  request.Response().WriteText("-1 " + std::string(field) + " 不能包含空白或控制字符\n");
  return true;
}

}  // namespace

void Login(Request& request, const app::Context& ctx) {
  RenderPage(request, ctx, "pages/login.html", json::Value::object());
}

void Index(Request& request, const app::Context& ctx) {
  json::Value values = json::Value::object();
  values["id"] = 1;
  values["name"] = "pelrix";
  values["title"] = ctx.settings->Current()->String("setting.title");
  RenderPage(request, ctx, "pages/home.html", values);
}

void Welcome(Request& request, const app::Context& ctx) {
  RenderPage(request, ctx, "pages/welcome.html", json::Value::object());
}

std::pair<std::string, json::Value> LoginSubmit(Request& request, const app::Context& ctx,
                                                component::signin::SignIn& sign_in) {
  return sign_in.Check(request, ctx);
}

bool LogoutBefore(Request& request, const app::Context& ctx) {
  const int64_t id = base::GetUser(request).Id;
  auto found = user_svc::GetById(ctx.mysql.get(), id);
  if (!found) {
    log::Warn("logout getUser error {}", found.error());
    return false;
  }
  if (!found->has_value()) {
    // A token of a record that is gone is not accepted: its line has the bound of those.
    request.Lines().Warn("logout userId error {}", id);
    return false;
  }
  auto user = std::move(**found);
  user.UpdateTime = platform::time::NowDateTime(*ctx.clock);
  user.UpdateId = user.Id;
  (void)service::oplog::SaveLog(ctx.mysql.get(), user, service::oplog::kLogout);
  return true;
}

void Debug(Request& request, const app::Context& ctx) {
  bool on;
  {
    std::lock_guard lock(ctx.debug_flips);
    on = !ctx.debug.load();
    ctx.debug.store(on);
    if (ctx.mysql) ctx.mysql->SetDebug(on);
  }
  request.Response().WriteText(on ? "debug open ~!~ \n" : "debug close ~!~ \n");
}

void Error301(Request& request, const app::Context& ctx) { RespError(request, ctx, 301); }
void Error404(Request& request, const app::Context& ctx) { RespError(request, ctx, 404); }
void Error500(Request& request, const app::Context& ctx) { RespError(request, ctx, 500); }

void GM(Request& request, const app::Context& ctx) {
  library::netutil::Gmcmd cmd;
  cmd.Link = ctx.gm_link.get();
  cmd.ServerIp = std::string(kTestGmHost);
  cmd.ServerPort = std::string(kTestGmPort);
  cmd.Cmd = "sendmail";
  cmd.UserId = "10001266";
  cmd.Args = "10001266 16#5000|14#100 title cont";
  request.Response().WriteText(std::to_string(cmd.SendGM()) + "\n");
}

void SendMail(Request& request, const app::Context& ctx) {
  const std::string uid = conv::ToText(request.Get("uid"));
  const std::string word = conv::ToText(request.Get("cmd"));
  if (RefuseToken(request, "uid", uid) || RefuseToken(request, "cmd", word)) return;
  library::netutil::Gmcmd cmd;
  cmd.Link = ctx.gm_link.get();
  cmd.ServerIp = "127.0.0.1";
  cmd.ServerPort = std::string(kTestGmPort);
  cmd.Cmd = word;
  cmd.UserId = uid;
  cmd.Args = conv::ToText(request.Get("param")) + " " + conv::ToText(request.Get("title")) + " " +
             conv::ToText(request.Get("cont"));
  request.Response().WriteText(std::to_string(cmd.SendGM()) + "\n");
}

}  // namespace opsdesk::app::api::common
