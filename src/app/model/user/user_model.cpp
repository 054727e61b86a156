/*
 * Gives the sys_user model on the connection group "default" set by BindModels.
 */
#include "app/model/user/user.h"
#include "platform/mysql/mysql.h"

namespace opsdesk::app::model::user {

const std::string Table = "sys_user";

arModel Model() { return arModel(mysql::Model(mysql::Group("default"), Table)); }

}  // namespace opsdesk::app::model::user
