#pragma once
// The roles' handler object (/system/role): the common administration handlers with the role
// area's values; Save also replaces the role's menus; Info lists its leaf menus; MenuSave replaces
// its menus on their own. Every change of a role is for an operator that holds every menu the role
// grants before and after it.
#include <vector>

#include "app/context/route.h"
#include "library/base/base.h"
#include "platform/web/request.h"

namespace opsdesk::app::api::role {

class Action : public library::base::BaseRouter {
 public:
  // Every endpoint of the area, in one table.
  static const std::vector<app::Route>& Routes();
  static void Info(platform::web::Request& request, const app::Context& ctx);
  static void MenuSave(platform::web::Request& request, const app::Context& ctx);
  // The standard Save, which also replaces the role's menus.
  static void Save(platform::web::Request& request, const app::Context& ctx);
  // The standard Delete, for an operator that holds every menu of the role.
  static void Delete(platform::web::Request& request, const app::Context& ctx);
};

}  // namespace opsdesk::app::api::role
