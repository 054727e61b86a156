#pragma once
// The route table: middleware, pages, the /system group with every area's handler object, the token
// sign-in, /debug, status pages, the favicon rewrite and the admin pages. Bound once at start.
#include "platform/config/config.h"
#include "platform/web/router.h"

namespace opsdesk::router {

// Binds everything; false when the token sign-in refused its settings (start-up must stop).
bool Start(platform::web::Router& router, const platform::config::Snapshot& config);

// Middleware, pages, test routes, the download path, the /system group and the token sign-in.
bool bindRouter(platform::web::Router& router, const platform::config::Snapshot& config);

// The token check's AuthBeforeFunc: only the bound Index pages of the areas pass without a token.
bool AuthBefore(platform::web::Request& request);

// The area handler objects' tables in web form (for binding and tests).
struct Area {
  const char* name;
  platform::web::MethodTable methods;
};
std::vector<Area> Areas();

}  // namespace opsdesk::router
