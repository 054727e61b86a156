/*
 * Gives the sys_role model on the connection group "default" set by BindModels.
 */
#include "app/model/role/role.h"
#include "platform/mysql/mysql.h"

namespace opsdesk::app::model::role {

const std::string Table = "sys_role";

arModel Model() { return arModel(mysql::Model(mysql::Group("default"), Table)); }

}  // namespace opsdesk::app::model::role
