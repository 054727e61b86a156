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
  // The standard Delete, refused while the menu has a child.
  static void Delete(platform::web::Request& request, const app::Context& ctx);
  // The standard Save, refused for a parent below the menu itself; the levels below follow.
  static void Save(platform::web::Request& request, const app::Context& ctx);
};

}  // namespace opsdesk::app::api::menu
