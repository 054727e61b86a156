#pragma once
// The roles' handler object (/system/role): the common administration handlers with the role
// area's values; Save also replaces the role's menus; Info lists its leaf menus; MenuSave replaces
// its menus on their own.
#include "library/base/base.h"
#include "platform/web/request.h"

namespace opsdesk::app::api::role {

class Action : public library::base::BaseRouter {
 public:
  static const library::base::MethodTable& Methods();
  static void Delete(platform::web::Request& request);
  static void Get(platform::web::Request& request);
  static void Index(platform::web::Request& request);
  static void Info(platform::web::Request& request);
  static void Jqgrid(platform::web::Request& request);
  static void List(platform::web::Request& request);
  static void MenuSave(platform::web::Request& request);
  static void Page(platform::web::Request& request);
  static void Save(platform::web::Request& request);
};

}  // namespace opsdesk::app::api::role
