#pragma once
// The table sys_user_role: its one description, from which the record `Entity` and the table model
// are derived (library/orm/table.h).
#include "library/orm/table.h"

#define OPSDESK_SYS_USER_ROLE(COLUMN, NO_COLUMN)  \
  COLUMN(Int, Id, "id", "id", Primary)            \
  COLUMN(Int, UserId, "user_id", "userId", Plain) \
  COLUMN(Int, RoleId, "role_id", "roleId", Plain)

namespace opsdesk::app::model::user_role {

OPSDESK_ORM_TABLE("sys_user_role", OPSDESK_SYS_USER_ROLE)

}  // namespace opsdesk::app::model::user_role
