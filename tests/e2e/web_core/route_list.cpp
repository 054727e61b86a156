#include "e2e/web_core/route_list.h"

#include <set>
#include <utility>

#include "app/context/context.h"
#include "platform/config/config.h"
#include "platform/web/router.h"
#include "router/router.h"

namespace opsdesk::e2e {

namespace {

namespace web = platform::web;

// The pattern with each {name} segment given its stand-in.
std::string Reachable(const std::string& pattern) {
  std::string out;
  size_t pos = 0;
  while (pos < pattern.size()) {
    const size_t open = pattern.find('{', pos);
    const size_t close = open == std::string::npos ? open : pattern.find('}', open);
    if (close == std::string::npos) {
      out.append(pattern, pos);
      break;
    }
    out.append(pattern, pos, open - pos);
    out += pattern.compare(open, close - open + 1, "{id}") == 0 ? "5" : "x";
    pos = close + 1;
  }
  return out;
}

std::vector<web::RouteInfo> BoundAtStart() {
  // The token sign-in reads its key from the context's configuration when it starts.
  auto config = platform::config::Parse(
      "url-path = \"\"\n[veskel]\nencrypt-key = \"route-list-key-for-tests-only-32\"\n");
  if (!config) return {};
  // Declared before the router, whose handlers point at it.
  const auto ctx = app::MakeContext(*config, nullptr);
  web::Router router;
  if (!router::Start(router, *ctx)) return {};
  return router.Routes();
}

}  // namespace

std::vector<Route> AllRoutes() {
  // The built-in admin pages belong to the web server (their restart and shutdown would end the
  // server under test); they are left out as the platform binds them.
  web::Router admin;
  admin.EnableAdmin("/admin");
  std::set<std::pair<std::string, std::string>> platform_pages;
  for (const auto& info : admin.Routes()) platform_pages.emplace(info.method, info.pattern);

  std::vector<Route> out;
  for (const auto& info : BoundAtStart()) {
    if (platform_pages.count({info.method, info.pattern})) continue;
    out.push_back({Reachable(info.pattern), info.method == "GET"});
  }
  return out;
}

}  // namespace opsdesk::e2e
