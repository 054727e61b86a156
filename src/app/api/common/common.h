#pragma once
// The handlers that are plain functions: pages, sign-in hooks, the debug switch, status pages and
// the GM test routes.
#include <string>
#include <utility>

#include "platform/json/writer.h"
#include "platform/web/request.h"

namespace opsdesk::app {
struct Context;
}
namespace opsdesk::app::component::signin {
class SignIn;
}

namespace opsdesk::app::api::common {

using platform::web::Request;

void Login(Request& request, const app::Context& ctx);
void Index(Request& request, const app::Context& ctx);
void Welcome(Request& request, const app::Context& ctx);

// Token hooks. The sign-in's: (user key, SessionUser as JSON), or a refusal written and the
// request ended, as sign_in checks it.
std::pair<std::string, platform::json::Value> LoginSubmit(Request& request, const app::Context& ctx,
                                                          component::signin::SignIn& sign_in);
bool LogoutBefore(Request& request, const app::Context& ctx);

// Flips the debug switch (and the SQL statement log of the context's connection) and says which
// way.
void Debug(Request& request, const app::Context& ctx);

void Error301(Request& request, const app::Context& ctx);
void Error404(Request& request, const app::Context& ctx);
void Error500(Request& request, const app::Context& ctx);

void GM(Request& request, const app::Context& ctx);        // "/SendGM"
void SendMail(Request& request, const app::Context& ctx);  // "/SendMail"

}  // namespace opsdesk::app::api::common
