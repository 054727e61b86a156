#pragma once
// The table sys_menu: its one description, from which the record `Entity` and the table model
// are derived (library/orm/table.h).
#include "library/orm/table.h"

#define OPSDESK_SYS_MENU(COLUMN, NO_COLUMN)             \
  COLUMN(Int, Id, "id", "id", Primary)                  \
  COLUMN(Int, ParentId, "parent_id", "parentId", Plain) \
  COLUMN(Text, Name, "name", "name", Plain)             \
  COLUMN(Text, Icon, "icon", "icon", Plain)             \
  COLUMN(Text, Urlkey, "urlkey", "urlkey", Plain)       \
  COLUMN(Text, Url, "url", "url", Plain)                \
  COLUMN(Text, Perms, "perms", "perms", Plain)          \
  COLUMN(Int, Status, "status", "status", Plain)        \
  COLUMN(Int, Type, "type", "type", Plain)              \
  COLUMN(Int, Sort, "sort", "sort", Plain)              \
  COLUMN(Int, Level, "level", "level", Plain)           \
  OPSDESK_ORM_AUDIT_COLUMNS(COLUMN)                     \
  OPSDESK_ORM_AUDIT_NAMES(NO_COLUMN)

namespace opsdesk::app::model::menu {

OPSDESK_ORM_TABLE("sys_menu", OPSDESK_SYS_MENU)

}  // namespace opsdesk::app::model::menu
