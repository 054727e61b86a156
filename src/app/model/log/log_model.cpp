/*
 * Gives the sys_log model on the group "default". This Insert writes there, while the header's
 * Insert takes its Db.
 */
#include "app/model/log/log.h"
#include "platform/mysql/mysql.h"

namespace opsdesk::app::model::log {

const std::string Table = "sys_log";

arModel Model() { return arModel(mysql::Model(mysql::Group("default"), Table)); }

Result<mysql::ExecResult> Insert(const Entity& data) { return Model().Data(data).Insert(); }

}  // namespace opsdesk::app::model::log
