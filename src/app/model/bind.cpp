/*
 * Registers the table models' connection group "default" from the loaded configuration. It fails
 * when no configuration is loaded or when database.link does not parse.
 */
#include "app/model/bind.h"

#include "platform/config/config.h"
#include "platform/mysql/mysql.h"

namespace opsdesk::app::model {

Status BindModels() {
  namespace mysql = platform::mysql;
  auto snapshot = platform::config::Current();
  if (!snapshot) return Error{"database: no configuration loaded"};
  auto link = mysql::ParseLink(snapshot->String("database.link"));
  if (!link) return Error{link.error()};
  mysql::PoolOptions opts;
  int64_t size = snapshot->Int("database.pool-size", 16);
  // A pool size of 0 or below becomes 1.
  opts.max_open = size < 1 ? 1 : static_cast<size_t>(size);
  mysql::SetGroup("default", mysql::Db::Open(*link, opts));
  return Ok();
}

}  // namespace opsdesk::app::model
