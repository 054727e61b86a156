#include "app/component/access/access.h"

#include <utility>

#include "app/constants/constants.h"
#include "app/service/menu/menu_svc.h"
#include "app/service/user/user_svc.h"
#include "library/bean/session_user.h"
#include "platform/json/writer.h"
#include "platform/log/log.h"

namespace opsdesk::app::component::access {

namespace log = platform::log;
namespace resp = library::resp;
using platform::web::Next;
using platform::web::Request;

namespace {

// Reads of another area's list that a page makes for a picker: open with the page's area.
struct Picker {
  std::string_view area;     // the list's own area
  std::string_view segment;  // the list under it
  std::string_view page;     // the area whose page reads it
};
constexpr Picker kPickers[] = {
    {"department", "list", "user"},   // the department picker of the operators' page
    {"menu", "list", "role"},         // the menu tree of the roles' page
    {"game", "getserverlist", "gm"},  // the server picker of the GM pages
};

// The operator's own routes, open to every signed-in operator.
constexpr std::string_view kOwn[] = {"info", "menu", "password"};

bool StartsWith(std::string_view s, std::string_view head) {
  return s.size() >= head.size() && s.compare(0, head.size(), head) == 0;
}

// Whether path begins with prefix; rest is what follows it.
bool Under(std::string_view path, std::string_view prefix, std::string_view& rest) {
  if (!StartsWith(path, prefix)) return false;
  rest = path.substr(prefix.size());
  return true;
}

// "a/b/c" → the first segment and what follows its slash.
std::pair<std::string_view, std::string_view> FirstSegment(std::string_view s) {
  auto slash = s.find('/');
  if (slash == std::string_view::npos) return {s, {}};
  return {s.substr(0, slash), s.substr(slash + 1)};
}

bool IsPath(std::string_view path, std::string_view exact) {
  return path == exact || (StartsWith(path, exact) && path[exact.size()] == '/');
}

}  // namespace

Need NeedOf(std::string_view path, std::string_view url_path) {
  const std::string prefix(url_path);
  std::string_view rest;
  if (Under(path, prefix + "/system/", rest)) {
    auto [area, tail] = FirstSegment(rest);
    if (area.empty()) return {};
    auto [segment, after] = FirstSegment(tail);
    if (area == "user" && after.empty()) {
      for (auto own : kOwn) {
        if (segment == own) return {Need::Kind::SignedIn, {}};
      }
    }
    Need need{Need::Kind::Area, {std::string(area)}};
    for (const auto& p : kPickers) {
      if (area == p.area && segment == p.segment && after.empty()) need.areas.emplace_back(p.page);
    }
    return need;
  }
  if (path == prefix + "/user/logout") return {Need::Kind::SignedIn, {}};
  if (IsPath(path, "/gm/downloadcdk")) return {Need::Kind::Area, {"gm"}};
  // /admin, /debug, /SendGM, /SendMail and anything else the token check covers.
  return {};
}

bool MenuGrants(std::string_view menu_url, std::string_view area, std::string_view url_path) {
  std::string_view url = menu_url;
  if (auto q = url.find_first_of("?#"); q != std::string_view::npos) url = url.substr(0, q);
  std::string own;
  if (!url.empty() && url.front() != '/') {
    // The home page opens a relative url under the server's prefix; a url with a scheme is
    // another site and grants nothing here.
    if (url.find(':') != std::string_view::npos) return false;
    own = "/" + std::string(url);
    url = own;
  }
  if (!url_path.empty() && StartsWith(url, url_path)) {
    std::string_view rest = url.substr(url_path.size());
    if (StartsWith(rest, "/system/")) url = rest;
  }
  const std::string head = "/system/" + std::string(area) + "/";
  // "." and ".." would let a url name another area than it seems to.
  if (url.find("/.") != std::string_view::npos) return false;
  return StartsWith(url, head) && url.size() > head.size();
}

bool Allowed(const Need& need, int64_t user_type, const std::vector<std::string>& menu_urls,
             std::string_view url_path) {
  if (user_type == constants::UserTypeAdmin) return true;
  switch (need.kind) {
    case Need::Kind::SignedIn:
      return true;
    case Need::Kind::Admin:
      return false;
    case Need::Kind::Area:
      for (const auto& area : need.areas) {
        for (const auto& url : menu_urls) {
          if (MenuGrants(url, area, url_path)) return true;
        }
      }
      return false;
  }
  return false;
}

resp::Resp Refusal() { return resp::Resp{-1, "没有权限", platform::json::Value("")}; }

void Check(Request& request, const resp::Resp& entry, std::string_view url_path, Next next) {
  const Need need = NeedOf(request.Path(), url_path);
  // The operator's own routes answer for a missing operator themselves.
  if (need.kind == Need::Kind::SignedIn) return next();
  // The token's data is the session user as written at sign-in; the stored operator decides.
  auto parsed = platform::json::Parse(entry.GetString("data"));
  const int64_t id =
      parsed.ok ? library::bean::FromJson(parsed.value).user.Id : static_cast<int64_t>(0);
  auto found = service::user::StandingOf(id);
  if (!found) {
    log::Error("access check: operator {} cannot be read: {}", id, found.error());
    request.Response().WriteJson(resp::Error("服务异常，请联系管理员").ToValue());
    request.Exit();
  }
  // An operator deleted or disabled since its sign-in holds no grant.
  const bool active = *found && (*found)->Enable == constants::EnableYes;
  const int64_t user_type = active ? (*found)->UserType : 0;
  std::vector<std::string> urls;
  if (active && user_type != constants::UserTypeAdmin && need.kind == Need::Kind::Area) {
    auto menus = service::menu::ListUser(id, user_type);
    if (!menus) {
      log::Error("access check: menus of operator {} cannot be read: {}", id, menus.error());
      request.Response().WriteJson(resp::Error("服务异常，请联系管理员").ToValue());
      request.Exit();
    }
    urls.reserve(menus->size());
    for (auto& m : *menus) urls.push_back(std::move(m.Url));
  }
  if (!Allowed(need, user_type, urls, url_path)) {
    log::Warn("access refused: operator {} (id {}) path {}",
              log::Escape(*found ? (*found)->Username : std::string()), id,
              log::Escape(request.Path()));
    request.Response().WriteJson(Refusal().ToValue());
    request.Exit();
  }
  next();
}

}  // namespace opsdesk::app::component::access
