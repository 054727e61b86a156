#pragma once
// The operators' handler object (/system/user): the common administration handlers with the user
// area's values, the role links, and the signed-in operator's own password, record and menus.
#include <vector>

#include "app/context/route.h"
#include "library/base/base.h"
#include "platform/web/request.h"

namespace opsdesk::app::api::user {

class Action : public library::base::BaseRouter {
 public:
  // Every endpoint of the area, in one table.
  static const std::vector<app::Route>& Routes();
  // Through the user service rather than the standard Delete.
  static void Delete(platform::web::Request& request, const app::Context& ctx);
  static void Info(platform::web::Request& request, const app::Context& ctx);
  static void Menu(platform::web::Request& request, const app::Context& ctx);
  static void Password(platform::web::Request& request, const app::Context& ctx);
  static void RoleInfo(platform::web::Request& request, const app::Context& ctx);
  static void RoleSave(platform::web::Request& request, const app::Context& ctx);
  // The standard Save within what the operator may grant; a disabled operator's sign-in ends.
  static void Save(platform::web::Request& request, const app::Context& ctx);
};

}  // namespace opsdesk::app::api::user
