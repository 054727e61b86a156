/*
 * Binds an area's routes to a web group. All of them go into one object binding under "/area".
 * Each route with an id variant also gets its own "/area/segment/{id}" path.
 */
#include "app/context/route.h"

#include <string>

namespace opsdesk::app {

namespace {

// The handler keeps a pointer to ctx, so ctx must outlive every bound handler.
platform::web::Handler WebHandler(const Route& route, const Context& ctx) {
  if (const auto* plain = std::get_if<PlainHandler>(&route.handler)) return *plain;
  ContextHandler h = std::get<ContextHandler>(route.handler);
  const Context* c = &ctx;
  return [h, c](platform::web::Request& request) { h(request, *c); };
}

std::vector<std::string> Access(const Route& route) {
  return {route.pages.begin(), route.pages.end()};
}

}  // namespace

// A route named "UserList" with no segment becomes "userlist".
std::string Segment(const Route& route) {
  return route.segment.empty() ? platform::web::LowerAscii(route.name) : std::string(route.segment);
}

void BindArea(platform::web::Group& group, std::string_view area, const std::vector<Route>& routes,
              const Context& ctx) {
  const std::string base = "/" + std::string(area);
  platform::web::MethodTable methods;
  methods.reserve(routes.size());
  for (const auto& r : routes) {
    methods.push_back({std::string(r.name), WebHandler(r, ctx), Segment(r), Access(r)});
  }
  group.BindObject(base, methods);
  for (const auto& r : routes) {
    // In area "system", a route with IdVariant::Get and segment "user" is bound as GET
    // "/system/user/{id}". Other variants bind with an empty method string.
    if (r.id == IdVariant::None) continue;
    const std::string path = base + "/" + Segment(r) + "/{id}";
    group.Bind(r.id == IdVariant::Get ? "GET" : "", path, WebHandler(r, ctx), r.name, Access(r));
  }
}

}  // namespace opsdesk::app
