/*
 * Gives the sys_department model on the connection group "default", so BindModels must have run
 * first.
 */
#include "app/model/department/department.h"
#include "platform/mysql/mysql.h"

namespace opsdesk::app::model::department {

const std::string Table = "sys_department";

arModel Model() { return arModel(mysql::Model(mysql::Group("default"), Table)); }

}  // namespace opsdesk::app::model::department
