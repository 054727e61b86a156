#pragma once
// The route table of an area's handler object. Each area lists its endpoints once, in one table:
//
//   const std::vector<app::Route>& Routes() {
//     static const std::vector<app::Route> routes = {
//         {"GetServerDetail", "getserverdetail", &GetServerDetail, {pages::Server},
//          app::IdVariant::Get},
//         {"ServerInfo", "serverinfo", &ServerInfo, {pages::Server}},
//     };
//     return routes;
//   }
//
// and binds it with BindArea, which the router and the tests both call. The segment is the wire
// path under the area, so C++ names need not copy its spelling.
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
  std::string_view name;     // the handler's name; an "Index" route opens without a token
  std::string_view segment;  // under /<area>/, for any method
  std::variant<PlainHandler, ContextHandler> handler;
  // The pages it serves (constants/pages.h): a non-administrator needs a role that grants one of
  // them; none: administrators only.
  std::vector<std::string_view> pages = {};
  IdVariant id = IdVariant::None;
};

// Binds every route at group + "/" + area + "/" + segment for any method ("Index" also at
// group + "/" + area), then the {id} variants in table order. ctx must outlive the router.
void BindArea(platform::web::Group& group, std::string_view area, const std::vector<Route>& routes,
              const Context& ctx);

}  // namespace opsdesk::app
