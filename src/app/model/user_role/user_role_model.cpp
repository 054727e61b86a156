/*
 * Gives the sys_user_role model on the connection group "default", which BindModels registers.
 */
#include "app/model/user_role/user_role.h"
#include "platform/mysql/mysql.h"

namespace opsdesk::app::model::user_role {

const std::string Table = "sys_user_role";

arModel Model() { return arModel(mysql::Model(mysql::Group("default"), Table)); }

}  // namespace opsdesk::app::model::user_role
