#include "app/component/access/access.h"

#include <algorithm>
#include <utility>

#include "app/constants/constants.h"
#include "app/constants/pages.h"
#include "app/service/menu/menu_svc.h"
#include "app/service/user/user_svc.h"
#include "library/base/base.h"
#include "library/bean/session_user.h"
#include "platform/core/holder.h"
#include "platform/core/text.h"
#include "platform/json/writer.h"
#include "platform/log/log.h"
#include "platform/time/time.h"

namespace opsdesk::app::component::access {

namespace log = platform::log;
namespace resp = library::resp;
using platform::text::StartsWith;
using platform::web::Next;
using platform::web::Request;

Need NeedOf(const platform::web::RouteInfo& route, std::string_view logout_path) {
  if (route.pattern == logout_path) return {Need::Kind::SignedIn, {}};
  const auto& access = route.access;
  if (access.size() == 1 && access.front() == constants::pages::Own) return {Need::Kind::Own, {}};
  if (access.empty()) return {};
  return {Need::Kind::Page, access};
}

std::optional<std::string> PageOfMenu(std::string_view menu_url, std::string_view url_path) {
  std::string_view url = menu_url;
  if (auto q = url.find_first_of("?#"); q != std::string_view::npos) url = url.substr(0, q);
  if (url.empty()) return std::nullopt;
  std::string page;
  if (url.front() != '/') {
    // The home page opens a relative url under the server's prefix; a url with a scheme is
    // another site and grants nothing here.
    if (url.find(':') != std::string_view::npos) return std::nullopt;
    page = "/";
  }
  page.append(url);
  if (!url_path.empty() && StartsWith(page, url_path) &&
      StartsWith(std::string_view(page).substr(url_path.size()), "/system/"))
    page.erase(0, url_path.size());
  // "." and ".." would let a url name another page than it seems to.
  if (page.find("/.") != std::string::npos) return std::nullopt;
  return page;
}

bool Allowed(const Need& need, int64_t user_type, const std::vector<std::string>& menu_urls,
             std::string_view url_path) {
  if (user_type == constants::UserTypeAdmin) return true;
  switch (need.kind) {
    case Need::Kind::SignedIn:
    case Need::Kind::Own:
      return true;
    case Need::Kind::Admin:
      return false;
    case Need::Kind::Page:
      for (const auto& url : menu_urls) {
        auto page = PageOfMenu(url, url_path);
        if (page && std::find(need.pages.begin(), need.pages.end(), *page) != need.pages.end())
          return true;
      }
      return false;
  }
  return false;
}

resp::Resp Refusal() {
  return resp::Resp{-1, std::string(constants::kNoPermission), platform::json::Value("")};
}

namespace {

// The stored operator as ConfirmHolder read it (nullopt: no such record), or why it could not be
// read: the access check answers that at once instead of waiting out a second time-out.
struct KeptStanding {
  std::optional<service::user::Standing> standing;
  std::optional<Error> failure;
};

// The holder of an operator id: a token whose data names no id is still one holder, never the
// unbounded one of nobody in particular.
platform::Holder HolderOfId(int64_t id, bool reserved) {
  return {id > 0 ? static_cast<uint64_t>(id) : UINT64_MAX, reserved};
}

}  // namespace

veskel::Resp ConfirmHolder(Request& request, platform::mysql::Db* db,
                           const veskel::TokenAuth& token, const veskel::Resp& entry) {
  library::base::KeepUser(request, entry);
  const library::bean::DecodedUser* kept = library::base::KeptUser(request);
  const int64_t id = kept != nullptr ? kept->user.Id : static_cast<int64_t>(0);
  // The read that finds out who the holder is counts in its share, and may take the reserve:
  // the administrator's is among them.
  auto found = [&] {
    platform::HolderScope checking(HolderOfId(id, true));
    return service::user::StandingOf(db, id);
  }();
  if (!found) {
    request.Keep(KeptStanding{std::nullopt, found.failure()});
    return entry;
  }
  request.Keep(KeptStanding{*found, std::nullopt});
  const std::string user_key = entry.GetString("userKey");
  if (!*found || ((*found)->Username == user_key && (*found)->Enable == constants::EnableYes))
    return entry;
  if (auto ended = token.EndTokens(user_key); !ended.Success())
    log::Warn("end tokens of operator {} error {}", id, ended.Msg);
  return veskel::Resp{-401, "login timeout or not login", platform::json::Value("")};
}

platform::Holder HolderOf(const Request& request) {
  const library::bean::DecodedUser* kept = library::base::KeptUser(request);
  const KeptStanding* read = request.Kept<KeptStanding>();
  const bool administrator = read != nullptr && read->standing &&
                             read->standing->UserType == constants::UserTypeAdmin &&
                             read->standing->Enable == constants::EnableYes;
  return HolderOfId(kept != nullptr ? kept->user.Id : 0, administrator);
}

bool HolderGone(const Request& request) {
  const KeptStanding* read = request.Kept<KeptStanding>();
  return read != nullptr && !read->failure && !read->standing;
}

void Check(Request& request, platform::mysql::Db* db, std::string_view url_path,
           std::string_view logout_path, Next next) {
  // No route: nothing runs but the 404 page.
  const platform::web::RouteInfo* route = request.Route();
  if (route == nullptr) return next();
  const Need need = NeedOf(*route, logout_path);
  if (need.kind == Need::Kind::SignedIn) return next();
  // The operator as the token check kept it; the stored operator decides.
  const library::bean::DecodedUser* kept = library::base::KeptUser(request);
  const int64_t id = kept != nullptr ? kept->user.Id : static_cast<int64_t>(0);
  const KeptStanding* read = request.Kept<KeptStanding>();
  using Read = Result<std::optional<service::user::Standing>>;
  auto found = read == nullptr ? service::user::StandingOf(db, id)
               : read->failure ? Read(*read->failure)
                               : Read(read->standing);
  if (!found) {
    log::Error("access check: operator {} cannot be read: {}", id, found.error());
    library::base::Write(request, resp::Error("服务异常，请联系管理员"));
  }
  // The own routes of an operator deleted since its sign-in answer for the missing record.
  if (!*found && need.kind == Need::Kind::Own) return next();
  // An operator deleted or disabled since its sign-in holds nothing.
  const bool active = *found && (*found)->Enable == constants::EnableYes;
  const int64_t user_type = active ? (*found)->UserType : 0;
  std::vector<std::string> urls;
  if (active && user_type != constants::UserTypeAdmin && need.kind == Need::Kind::Page) {
    auto menus = service::menu::ListUser(db, id, user_type);
    if (!menus) {
      log::Error("access check: menus of operator {} cannot be read: {}", id, menus.error());
      library::base::Write(request, resp::Error("服务异常，请联系管理员"));
    }
    urls.reserve(menus->size());
    for (auto& m : *menus) urls.push_back(std::move(m.Url));
  }
  if (!active || !Allowed(need, user_type, urls, url_path)) {
    // The token of a record that is gone was not accepted: its line has the bound of those.
    request.Lines().Warn("access refused: operator {} (id {}) path {}",
                         *found ? (*found)->Username : std::string(), id, request.Path());
    library::base::Write(request, Refusal());
  }
  next();
}

}  // namespace opsdesk::app::component::access
