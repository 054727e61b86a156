#pragma once
// The settings' handlers (sys_config) under /system/config.
#include <vector>

#include "app/context/route.h"
#include "library/base/base.h"
#include "platform/web/request.h"

namespace opsdesk::app::api::config {

class Action : public library::base::BaseRouter {
 public:
  // Every endpoint of the area, in one table.
  static const std::vector<app::Route>& Routes();
  // The top-level entries (parent 0), by sort and then newest first, whatever order is asked.
  static void Type(platform::web::Request& request, const app::Context& ctx);
};

}  // namespace opsdesk::app::api::config
