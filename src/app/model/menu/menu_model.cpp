/*
 * Gives the sys_menu model on the connection group "default" set by BindModels.
 */
#include "app/model/menu/menu.h"
#include "platform/mysql/mysql.h"

namespace opsdesk::app::model::menu {

const std::string Table = "sys_menu";

arModel Model() { return arModel(mysql::Model(mysql::Group("default"), Table)); }

}  // namespace opsdesk::app::model::menu
