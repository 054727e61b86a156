/*
 * Gives the sys_config model on the connection group "default", which BindModels registers.
 */
#include "app/model/config/config.h"
#include "platform/mysql/mysql.h"

namespace opsdesk::app::model::config {

const std::string Table = "sys_config";

arModel Model() { return arModel(mysql::Model(mysql::Group("default"), Table)); }

}  // namespace opsdesk::app::model::config
