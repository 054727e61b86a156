#include "app/component/signin/signin.h"

#include <optional>
#include <string>
#include <string_view>

#include "app/constants/constants.h"
#include "app/context/context.h"
#include "app/service/oplog/oplog.h"
#include "app/service/user/user_svc.h"
#include "library/base/base.h"
#include "library/bean/session_user.h"
#include "library/resp/resp.h"
#include "platform/conv/conv.h"
#include "platform/crypto/crypto.h"
#include "platform/log/log.h"
#include "platform/time/time.h"

namespace opsdesk::app::component::signin {

namespace base = library::base;
namespace log = platform::log;
namespace user_svc = service::user;
using Throttle = user_svc::SignInThrottle;
using platform::web::Request;

namespace {

// Who the name is to the throttle: the operator it finds (an enabled administrator apart), or
// nobody.
Throttle::Name KindOf(const std::optional<user_svc::Entity>& found) {
  if (!found || found->Id <= 0) return Throttle::Name::Unknown;
  const bool admin =
      found->UserType == constants::UserTypeAdmin && found->Enable == constants::EnableYes;
  return admin ? Throttle::Name::Administrator : Throttle::Name::Operator;
}

// What Answer writes: issued as it came, unless the password Check compared is no longer the
// stored one (or cannot be read again), which ends the operator's tokens.
veskel::Resp Confirmed(Request& request, const app::Context& ctx, const veskel::TokenAuth& token,
                       const veskel::Resp& issued) {
  const auto* checked = request.Kept<user_svc::CheckedPassword>();
  if (!issued.Success() || checked == nullptr) return issued;
  auto same = user_svc::PasswordUnchanged(ctx.mysql.get(), *checked);
  if (same && *same) return issued;
  const std::string user_key = issued.GetString("userKey");
  if (auto ended = token.EndTokens(user_key); !ended.Success())
    log::Warn("end tokens of operator {} error {}", checked->Id, ended.Msg);
  if (!same) {
    log::Error("sign-in: password of operator {} cannot be read again: {}", checked->Id,
               same.error());
    return library::resp::Error("服务异常，请联系管理员");
  }
  request.Lines().Warn(
      "sign-in of operator {} from {} ended: its password was set while it was checked",
      checked->Id, request.RemoteAddr());
  return library::resp::Fail(kWrongPassword);
}

}  // namespace

std::pair<std::string, platform::json::Value> SignIn::Check(Request& request,
                                                            const app::Context& ctx) {
  const std::string username = platform::conv::ToText(request.Get("username"));
  const std::string passwd = platform::conv::ToText(request.Get("passwd"));
  if (username.empty() || passwd.empty()) base::Fail(request, "用户名或密码为空");

  auto found = user_svc::GetByUsername(ctx.mysql.get(), username);
  if (!found) base::Error(request, "服务异常，请联系管理员");
  const Throttle::Name name = KindOf(*found);
  const bool known = name != Throttle::Name::Unknown;
  // Every spelling of a name that finds the same operator counts against that operator.
  const std::string key = Throttle::Key(known ? (*found)->Username : username);
  if (throttle_.Refused(key, name)) {
    request.Lines().Warn("sign-in refused for {} from {}: too many failures", username,
                         request.RemoteAddr());
    base::Fail(request, "登录失败次数过多，请稍后再试");
  }
  auto failed = [&](const char* msg) {
    throttle_.Failed(key, name);
    request.Lines().Warn("sign-in failed for {} from {}", username, request.RemoteAddr());
    base::Fail(request, msg);
  };
  if (!known) failed("用户名或密码错误.");
  auto user = std::move(**found);
  if (user.Enable != constants::EnableYes) base::Fail(request, "账号状态异常，请联系管理员");

  auto digest = user_svc::PasswordDigest(passwd, user.Salt);
  if (!digest) {
    log::Error("login password encrypt error {}", digest.error());
    base::Error(request, "用户名或者密码错误：" + username);
  }
  if (!platform::crypto::ConstantTimeEquals(*digest, user.Password)) failed(kWrongPassword);
  throttle_.Succeeded(key, name);
  // What was checked, for Answer: a password set before the token is stored must not leave this
  // sign-in's token alive.
  request.Keep(user_svc::CheckedPassword{user.Id, user.Password, user.Salt});

  // The audit values only stamp the log row; the sys_user row itself is not written.
  user.UpdateTime = platform::time::NowDateTime(*ctx.clock);
  user.UpdateId = user.Id;
  (void)service::oplog::SaveLog(ctx.mysql.get(), user, service::oplog::kLogin);
  library::bean::SessionUser session{user.Id, user.Uuid, user.Username, user.RealName};
  // The token's entry is kept under the stored name, not the name as typed: the collation finds
  // the row for "ADMIN" or "admin " too, and disabling or deleting must reach every sign-in of it.
  return {user.Username, library::bean::ToJson(session)};
}

void SignIn::Answer(Request& request, const app::Context& ctx, const veskel::TokenAuth& token,
                    const veskel::Resp& issued) const {
  veskel::TokenAuth::DefaultLoginAfter(request, Confirmed(request, ctx, token, issued));
}

}  // namespace opsdesk::app::component::signin
