#pragma once
// The route table of an area's handler object. Each area lists its endpoints once, in one table:
//
//   const std::vector<app::Route>& Routes() {
//     static const std::vector<app::Route> routes = {
//         {"GetServerDetail", &GetServerDetail, {pages::Server}, app::IdVariant::Get},
//         {"ServerInfo", &ServerInfo, {pages::Server}},
//     };
//     return routes;
//   }
//
// and binds it with BindArea, which the router and the tests both call. A route answers under the
// area at its name in lower case ("getserverdetail"), as the console's pages call it; a row whose
// path must differ from that (a renamed handler keeping its old path) names its segment.
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "app/context/context.h"
#include "platform/web/router.h"

namespace opsdesk::app {

using PlainHandler = void (*)(platform::web::Request&);
using ContextHandler = void (*)(platform::web::Request&, const Context&);

// A route also bound at segment + "/{id}" (the path value "id"): for GET only, or for any method.
enum class IdVariant { None, Get, Any };

struct Route {
  std::string_view name;  // the handler's name; an "Index" route opens without a token
  std::variant<PlainHandler, ContextHandler> handler;
  // The pages it serves (constants/pages.h): a non-administrator needs a role that grants one of
  // them; none: administrators only.
  std::vector<std::string_view> pages = {};
  IdVariant id = IdVariant::None;
  std::string_view segment = {};  // under /<area>/, for any method; none: the name in lower case
};

// The path segment the route answers at under its area.
std::string Segment(const Route& route);

// Binds every route at group + "/" + area + "/" + its segment for any method ("Index" also at
// group + "/" + area), then the {id} variants in table order. ctx must outlive the router.
void BindArea(platform::web::Group& group, std::string_view area, const std::vector<Route>& routes,
              const Context& ctx);

}  // namespace opsdesk::app
