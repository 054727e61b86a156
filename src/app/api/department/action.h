#pragma once
// The departments' handlers (sys_department) under /system/department.
#include "library/base/base.h"
#include "platform/web/request.h"

namespace opsdesk::app::api::department {

class Action : public library::base::BaseRouter {
 public:
  static const library::base::MethodTable& Methods();
  static void Delete(platform::web::Request& request);  // refused while the department has a child
  static void Get(platform::web::Request& request);
  static void Index(platform::web::Request& request);
  static void Jqgrid(platform::web::Request& request);
  static void List(platform::web::Request& request);
  static void Page(platform::web::Request& request);
  static void Save(platform::web::Request& request);
};

}  // namespace opsdesk::app::api::department
