#pragma once
// PLACEHOLDER: the menu area's handler object, bound by the route table so that every route
// answers; each method answers a "not built yet" envelope. The owner of this area replaces this
// file (and action.cpp) with the real handlers, keeping Methods() and the method names.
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
