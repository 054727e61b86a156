#pragma once
// The menus' handler object (/system/menu): the common administration handlers with the menu
// area's values, the child check before Delete, and Tree (the List answer).
#include <vector>

#include "app/context/route.h"
#include "library/base/base.h"
#include "platform/web/request.h"

namespace opsdesk::app::api::menu {

class Action : public library::base::BaseRouter {
 public:
  // Every endpoint of the area, in one table.
  static const std::vector<app::Route>& Routes();
  static void Delete(platform::web::Request& request, const app::Context& ctx);
  static void Get(platform::web::Request& request);
  static void Index(platform::web::Request& request, const app::Context& ctx);
  static void Jqgrid(platform::web::Request& request);
  static void List(platform::web::Request& request);
  static void Page(platform::web::Request& request);
  static void Save(platform::web::Request& request, const app::Context& ctx);
  static void Tree(platform::web::Request& request);
};

}  // namespace opsdesk::app::api::menu
