/*
 * Gives the sys_role_menu model on the connection group "default", which BindModels registers.
 */
#include "app/model/role_menu/role_menu.h"
#include "platform/mysql/mysql.h"

namespace opsdesk::app::model::role_menu {

const std::string Table = "sys_role_menu";

arModel Model() { return arModel(mysql::Model(mysql::Group("default"), Table)); }

}  // namespace opsdesk::app::model::role_menu
