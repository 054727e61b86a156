/*
 * Describes sys_config as a macro list that takes two row macros. COLUMN rows give the value type,
 * member, column name, camel-case name and kind. NO_COLUMN rows add names that have no column.
 */
#pragma once
// The table sys_config: its one description, from which the record `Entity` and the table model
// are derived (library/orm/table.h).
#include "library/orm/table.h"

// id is the only Primary column, and the audit macros follow the table's own columns.
#define OPSDESK_SYS_CONFIG(COLUMN, NO_COLUMN)                       \
  COLUMN(Int, Id, "id", "id", Primary)                              \
  COLUMN(Text, Name, "name", "name", Plain)                         \
  COLUMN(Text, Key, "key", "key", Plain)                            \
  COLUMN(Text, Value, "value", "value", Plain)                      \
  COLUMN(Text, Code, "code", "code", Plain)                         \
  COLUMN(Int, DataType, "data_type", "dataType", Plain)             \
  COLUMN(Int, ParentId, "parent_id", "parentId", Plain)             \
  COLUMN(Text, ParentKey, "parent_key", "parentKey", Plain)         \
  COLUMN(Int, Sort, "sort", "sort", Plain)                          \
  COLUMN(Int, ProjectId, "project_id", "projectId", Plain)          \
  COLUMN(Int, CopyStatus, "copy_status", "copyStatus", Plain)       \
  COLUMN(Int, ChangeStatus, "change_status", "changeStatus", Plain) \
  OPSDESK_ORM_AUDIT_COLUMNS(COLUMN)                                 \
  OPSDESK_ORM_AUDIT_NAMES(NO_COLUMN)

namespace opsdesk::app::model::config {

// Expands the list under the table name sys_config inside this namespace.
OPSDESK_ORM_TABLE("sys_config", OPSDESK_SYS_CONFIG)

}  // namespace opsdesk::app::model::config
