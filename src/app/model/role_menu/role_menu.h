#pragma once
// The table sys_role_menu: its one description, from which the record `Entity` and the table model
// are derived (library/orm/table.h).
#include "library/orm/table.h"

#define OPSDESK_SYS_ROLE_MENU(COLUMN, NO_COLUMN)  \
  COLUMN(Int, Id, "id", "id", Primary)            \
  COLUMN(Int, RoleId, "role_id", "roleId", Plain) \
  COLUMN(Int, MenuId, "menu_id", "menuId", Plain)

namespace opsdesk::app::model::role_menu {

OPSDESK_ORM_TABLE("sys_role_menu", OPSDESK_SYS_ROLE_MENU)

}  // namespace opsdesk::app::model::role_menu
