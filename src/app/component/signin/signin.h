#pragma once
// An operator's sign-in, decided in one place: the form, the throttle of failed attempts, the
// stored operator and its password, the operation-log row, the token's user key and data, and the
// answer. The token module issues and stores the token between the two steps: it calls Check
// before (its LoginBeforeFunc, through common::LoginSubmit) and Answer after (its LoginAfterFunc).
// One object serves every sign-in of the process; it is safe for concurrent use.
#include <cstdint>
#include <functional>
#include <string>
#include <utility>

#include "app/service/user/signin_throttle.h"
#include "platform/json/writer.h"
#include "platform/web/request.h"
#include "veskel/token_auth.h"

namespace opsdesk::app {
struct Context;
}

namespace opsdesk::app::component::signin {

// The answer to a sign-in with a wrong password.
inline constexpr const char* kWrongPassword = "用户名或者密码错误!";

class SignIn {
 public:
  // clock: milliseconds now, for the throttle's windows (none: the system clock).
  explicit SignIn(std::function<int64_t()> clock = {}) : throttle_(std::move(clock)) {}
  // Reads "username" and "passwd" and checks them against the stored operator, with the failed
  // attempts of the name counted and a name that failed too often refused. Gives the operator's
  // stored name as the user key and its SessionUser as the data, after the operation-log row
  // "登录"; every refusal is answered here (with its WARN line where it counts) and ends the
  // request.
  std::pair<std::string, platform::json::Value> Check(platform::web::Request& request,
                                                      const app::Context& ctx);
  // Writes the answer to what the token module issued for a passed Check. The token holds only
  // while the operator's stored digest and salt are still those Check compared: a password set in
  // between (a reset writes the row, then ends the operator's tokens, perhaps before this one was
  // stored) ends its tokens and answers the wrong password's; a record that cannot be read again
  // ends them too and answers the service error.
  void Answer(platform::web::Request& request, const app::Context& ctx,
              const veskel::TokenAuth& token, const veskel::Resp& issued) const;

 private:
  service::user::SignInThrottle throttle_;
};

}  // namespace opsdesk::app::component::signin
