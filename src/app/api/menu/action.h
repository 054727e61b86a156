#pragma once
// The menus' handler object (/system/menu): the common administration handlers with the menu
// area's values, the child check before Delete, and Tree (the List answer).
#include "library/base/base.h"
#include "platform/web/request.h"

namespace opsdesk::app::api::menu {

class Action : public library::base::BaseRouter {
 public:
  static const library::base::MethodTable& Methods();
  static void Delete(platform::web::Request& request);
  static void Get(platform::web::Request& request);
  static void Index(platform::web::Request& request);
  static void Jqgrid(platform::web::Request& request);
  static void List(platform::web::Request& request);
  static void Page(platform::web::Request& request);
  static void Save(platform::web::Request& request);
  static void Tree(platform::web::Request& request);
};

}  // namespace opsdesk::app::api::menu
