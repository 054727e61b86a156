#pragma once
// The operators' handler object (/system/user): the common administration handlers with the user
// area's values, the role links, and the signed-in operator's own password, record and menus.
#include "library/base/base.h"
#include "platform/web/request.h"

namespace opsdesk::app::api::user {

class Action : public library::base::BaseRouter {
 public:
  static const library::base::MethodTable& Methods();
  static void Delete(platform::web::Request& request);
  static void Get(platform::web::Request& request);
  static void Index(platform::web::Request& request);
  static void Info(platform::web::Request& request);
  static void Jqgrid(platform::web::Request& request);
  static void List(platform::web::Request& request);
  static void Menu(platform::web::Request& request);
  static void Page(platform::web::Request& request);
  static void Password(platform::web::Request& request);
  static void RoleInfo(platform::web::Request& request);
  static void RoleSave(platform::web::Request& request);
  static void Save(platform::web::Request& request);
};

}  // namespace opsdesk::app::api::user
