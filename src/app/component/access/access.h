#pragma once
// Access by role: after the token check has passed, whether the signed-in operator may call the
// path. An administrator (user type 1) may call everything. Any other operator may call a route of
// /system/<area>/ only when one of its roles grants a menu whose url lies under /system/<area>/
// (the menus its home page shows); its own info, menu, password and the sign-out are always open;
// a page's picker that reads another area's list is open with the page's area. The maintenance
// paths (/admin, /debug, /SendGM, /SendMail) are for administrators only, the gift-code download
// goes with the gm area, and any other checked path is for administrators.
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "library/resp/resp.h"
#include "platform/web/router.h"

namespace opsdesk::app::component::access {

// What a path needs. `areas`: the areas any one of which grants it (the path's own area first).
struct Need {
  enum class Kind { SignedIn, Area, Admin } kind = Kind::Admin;
  std::vector<std::string> areas;
};

// The need of a path (normalised, as the router sees it) under the configured url-path.
Need NeedOf(std::string_view path, std::string_view url_path);

// Whether a menu's url lies under /system/<area>/ (with or without the url-path before it).
bool MenuGrants(std::string_view menu_url, std::string_view area, std::string_view url_path);

// The decision for an operator of user_type whose roles grant menus with these urls.
bool Allowed(const Need& need, int64_t user_type, const std::vector<std::string>& menu_urls,
             std::string_view url_path);

// The refusal: {"code":-1,"msg":"没有权限","data":""}.
library::resp::Resp Refusal();

// The step after a passed token check: `entry` is the token's cache entry (its "data" is the
// session user). Passes the request on, or answers the refusal (with a WARN line naming the
// operator and the path) and ends the request. An operator deleted or disabled since its sign-in
// holds no grant; its own routes still answer for it.
void Check(platform::web::Request& request, const library::resp::Resp& entry,
           std::string_view url_path, platform::web::Next next);

}  // namespace opsdesk::app::component::access
