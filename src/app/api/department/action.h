#pragma once
// The departments' handlers (sys_department) under /system/department.
#include <vector>

#include "app/context/route.h"
#include "library/base/base.h"
#include "platform/web/request.h"

namespace opsdesk::app::api::department {

class Action : public library::base::BaseRouter {
 public:
  // Every endpoint of the area, in one table.
  static const std::vector<app::Route>& Routes();
  // The standard Delete, refused while the department has a child.
  static void Delete(platform::web::Request& request, const app::Context& ctx);
};

}  // namespace opsdesk::app::api::department
