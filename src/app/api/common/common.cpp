#include "app/api/common/common.h"

#include <mutex>
#include <string_view>

#include "app/constants/constants.h"
#include "library/base/base.h"
#include "library/bean/session_user.h"
#include "platform/config/config.h"
#include "platform/conv/conv.h"
#include "platform/crypto/crypto.h"
#include "platform/log/log.h"
#include "platform/mysql/mysql.h"

namespace opsdesk::app::api::common {

namespace base = library::base;
namespace conv = platform::conv;

namespace {

[[noreturn]] void NotBuilt(Request& request, const char* what) {
  base::Error(request, std::string("not built yet: common.") + what);
}

void RespError(Request& request, int code) {
  platform::log::Print(request.Path() + " " + std::to_string(code) + " error page");
  base::Resp(request, code, "error page", request.Path());
}

}  // namespace

// PLACEHOLDER pages.
void Login(Request& request) { NotBuilt(request, "Login"); }
void Index(Request& request) { NotBuilt(request, "Index"); }
void Welcome(Request& request) { NotBuilt(request, "Welcome"); }

// PLACEHOLDER sign-in hook: the operators of "test.login" only.
std::pair<std::string, platform::json::Value> LoginSubmit(Request& request) {
  std::string username = conv::ToText(request.Get("username"));
  std::string passwd = conv::ToText(request.Get("passwd"));
  if (username.empty() || passwd.empty()) base::Fail(request, "用户名或密码为空");
  auto cfg = platform::config::Current();
  std::string list = cfg ? cfg->String("test.login") : "";
  int64_t id = 0;
  for (std::string_view rest = list; !rest.empty();) {
    ++id;
    auto comma = rest.find(',');
    std::string_view entry = rest.substr(0, comma);
    rest = comma == std::string_view::npos ? std::string_view() : rest.substr(comma + 1);
    auto colon = entry.rfind(':');
    if (colon == std::string_view::npos || entry.substr(0, colon) != username) continue;
    if (!platform::crypto::ConstantTimeEquals(entry.substr(colon + 1), passwd)) base::Fail(request, "用户名或者密码错误!");
    return {username, library::bean::ToJson({id, "", username, username})};
  }
  base::Fail(request, "用户名或密码错误.");
}

// PLACEHOLDER sign-out hook: any operator with a valid token may sign out.
bool LogoutBefore(Request& request) {
  auto user = base::GetUser(request);
  if (user.Id <= 0) {
    platform::log::Warn("logout getUser error 参数不合法");
    return false;
  }
  return true;
}

void Debug(Request& request) {
  static std::mutex mu;
  bool on;
  {
    std::lock_guard lock(mu);
    on = !constants::DEBUG.load();
    constants::DEBUG.store(on);
    if (auto db = platform::mysql::Group("default")) db->SetDebug(on);
  }
  request.Response().WriteText(on ? "debug open ~!~ \n" : "debug close ~!~ \n");
}

// PLACEHOLDER status pages: the envelope only (the html error pages come with the pages).
void Error301(Request& request) { RespError(request, 301); }
void Error404(Request& request) { RespError(request, 404); }
void Error500(Request& request) { RespError(request, 500); }

// PLACEHOLDER GM test routes.
void GM(Request& request) { NotBuilt(request, "GM"); }
void SendMail(Request& request) { NotBuilt(request, "SendMail"); }

}  // namespace opsdesk::app::api::common
