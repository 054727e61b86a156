#pragma once
// The table sys_role: its one description, from which the record `Entity` and the table model
// are derived (library/orm/table.h).
#include "library/orm/table.h"

#define OPSDESK_SYS_ROLE(COLUMN, NO_COLUMN)       \
  COLUMN(Int, Id, "id", "id", Primary)            \
  COLUMN(Text, Name, "name", "name", Plain)       \
  COLUMN(Int, Status, "status", "status", Plain)  \
  COLUMN(Int, Sort, "sort", "sort", Plain)        \
  COLUMN(Text, Remark, "remark", "remark", Plain) \
  OPSDESK_ORM_AUDIT_COLUMNS(COLUMN)               \
  OPSDESK_ORM_AUDIT_NAMES(NO_COLUMN)

namespace opsdesk::app::model::role {

OPSDESK_ORM_TABLE("sys_role", OPSDESK_SYS_ROLE)

}  // namespace opsdesk::app::model::role
