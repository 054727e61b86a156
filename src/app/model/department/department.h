#pragma once
// The table sys_department: its one description, from which the record `Entity` and the table model
// are derived (library/orm/table.h).
#include "library/orm/table.h"

#define OPSDESK_SYS_DEPARTMENT(COLUMN, NO_COLUMN)           \
  COLUMN(Int, Id, "id", "id", Primary)                      \
  COLUMN(Int, ParentId, "parent_id", "parentId", Plain)     \
  COLUMN(Text, Name, "name", "name", Unique)                \
  COLUMN(Text, Code, "code", "code", Plain)                 \
  COLUMN(Int, Sort, "sort", "sort", Plain)                  \
  COLUMN(Text, Linkman, "linkman", "linkman", Plain)        \
  COLUMN(Text, LinkmanNo, "linkman_no", "linkmanNo", Plain) \
  COLUMN(Text, Remark, "remark", "remark", Plain)           \
  OPSDESK_ORM_AUDIT_COLUMNS(COLUMN)                         \
  NO_COLUMN(ParentName, "parentName", Write)                \
  OPSDESK_ORM_AUDIT_NAMES(NO_COLUMN)

namespace opsdesk::app::model::department {

OPSDESK_ORM_TABLE("sys_department", OPSDESK_SYS_DEPARTMENT)

}  // namespace opsdesk::app::model::department
