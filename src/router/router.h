#pragma once
// The route table: middleware, pages, the /system group with every area's handler object, the token
// sign-in, /debug, status pages, the favicon rewrite and the admin pages. Bound once at start.
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "app/context/route.h"
#include "platform/config/config.h"
#include "platform/web/router.h"
#include "platform/web/server.h"

namespace opsdesk::router {

// Binds everything; false when url-path is unusable or the token sign-in refused its settings
// (start-up must stop). Sets ctx.token; ctx must outlive the router.
bool Start(platform::web::Router& router, app::Context& ctx);

// Who sends a request's body, told by the token check's own cache before the body is read (one
// operator is one operator record), and whether the check answers a request before anything reads
// its body: for the server's options, once Start has set ctx.token.
void DecideBodies(platform::web::ServerOptions& options, const app::Context& ctx);

// The "url-path" setting in the form routes and the token check compare with: "" and "/" give
// "", "/back/" gives "/back"; nullopt for a value that cannot be a path prefix ("back", "/{x}").
std::optional<std::string> UrlPath(std::string_view configured);

// Middleware, pages, test routes, the download path, the /system group and the token sign-in;
// false (after an ERROR line) when url-path is unusable or the token sign-in refused its settings.
bool bindRouter(platform::web::Router& router, app::Context& ctx);

// The token check's AuthBeforeFunc: only the bound Index pages of the areas pass without a token.
bool AuthBefore(platform::web::Request& request);

// The areas of the /system group, in binding order, each with its route table.
struct Area {
  const char* name;
  const std::vector<app::Route>& (*routes)();
};
const std::vector<Area>& Areas();

// Binds every area's routes under the group (the /system group at start; tests call it too).
void BindAreas(platform::web::Group& system, const app::Context& ctx);

}  // namespace opsdesk::router
