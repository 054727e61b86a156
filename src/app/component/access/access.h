#pragma once
// Access by page: after the token check has passed, whether the signed-in operator may call the
// route. Every route is declared with the pages (menu urls) it serves (RouteInfo::access). An
// administrator (user type 1) may call everything; any other operator may call a route only when
// one of its roles grants a menu of one of the route's pages, so a list that several pages read
// (a picker's list) opens with any of them. Its own record, menus and password are open to every
// enabled operator, the sign-out to every signed-in one; a route declared with no page is for
// administrators only.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "library/resp/resp.h"
#include "platform/core/holder.h"
#include "platform/mysql/mysql.h"
#include "platform/web/router.h"
#include "veskel/token_auth.h"

namespace opsdesk::app::component::access {

// What a route needs.
struct Need {
  enum class Kind { SignedIn, Own, Page, Admin } kind = Kind::Admin;
  std::vector<std::string> pages;  // Page: any one of them grants it
};

// The need of the matched route; logout_path is the sign-out's (open to every signed-in
// operator, disabled or not, so that it can end its token).
Need NeedOf(const platform::web::RouteInfo& route, std::string_view logout_path);

// The page a menu's url names, as the routes are declared ("/system/gm/mail.html"), with or
// without the url-path before it; nullopt when it names none here.
std::optional<std::string> PageOfMenu(std::string_view menu_url, std::string_view url_path);

// The decision for an enabled operator of user_type whose roles grant menus with these urls.
bool Allowed(const Need& need, int64_t user_type, const std::vector<std::string>& menu_urls,
             std::string_view url_path);

// The refusal: {"code":-1,"msg":"没有权限","data":""}.
library::resp::Resp Refusal();

// After a passed token check (entry: its result): keeps the signed-in operator on the request
// (library::base::KeepUser) and reads its stored record, kept for Check. A token belongs to the
// operator record under the name it was issued for, while the record is enabled: one whose record
// now carries another name or is disabled (the saves that rename or disable end its tokens; this
// catches one left from before, or issued while the save ran) is ended here, and the answer is the
// failed check {-401, "login timeout or not login"}. Otherwise, and when the record cannot be read
// (Check then answers the failure), the entry is handed back as it came.
veskel::Resp ConfirmHolder(platform::web::Request& request, platform::mysql::Db* db,
                           const veskel::TokenAuth& token, const veskel::Resp& entry);
// After ConfirmHolder: the operator the rest of the request runs for (platform::HolderScope), whose
// share of the peer gates, the spool and the workers' waits it takes: the token's operator id,
// reserved when its stored record is an enabled administrator. A token whose data names no id is
// one ordinary holder.
platform::Holder HolderOf(const platform::web::Request& request);
// After ConfirmHolder: whether it found no stored record of the token's operator (deleted since
// the token was issued). Such a request is answered as Check says, but counts as one whose token
// the check did not accept for the request log's bound.
bool HolderGone(const platform::web::Request& request);

// The step after a passed token check, which kept the signed-in operator on the request
// (library::base::KeepUser). Passes the request on, or answers the refusal (with a WARN line naming
// the operator and the path) and ends the request. The stored operator decides, at every request
// (as ConfirmHolder read it, else read here): one that is not enabled holds nothing but the
// sign-out; the own routes of one deleted since answer for it themselves. The operator and its
// menus are read on db.
void Check(platform::web::Request& request, platform::mysql::Db* db, std::string_view url_path,
           std::string_view logout_path, platform::web::Next next);

}  // namespace opsdesk::app::component::access
