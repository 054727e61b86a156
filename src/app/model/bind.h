#pragma once
// Step 4 of start-up: the table models' connection group "default", from the [database] section:
//   link = "mysql:user:pass@tcp(host:port)/schema?charset=utf8mb4"   (key "database.link")
//   pool-size = 16                                                   (key "database.pool-size")
// The pool connects on first use, so a database that is down fails requests, not the start.
#include "platform/core/result.h"

namespace opsdesk::app::model {

Status BindModels();

}  // namespace opsdesk::app::model
