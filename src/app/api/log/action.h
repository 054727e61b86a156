#pragma once
// The operation log's handlers (sys_log) under /system/log.
#include <vector>

#include "app/context/route.h"
#include "library/base/base.h"
#include "platform/web/request.h"

namespace opsdesk::app::api::log {

class Action : public library::base::BaseRouter {
 public:
  // Every endpoint of the area, in one table.
  static const std::vector<app::Route>& Routes();
};

}  // namespace opsdesk::app::api::log
