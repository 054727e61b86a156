/*
 * Describes sys_user as a macro list that takes two row macros. COLUMN rows give the value type,
 * member, column name, camel-case name and kind. NO_COLUMN rows give a member and a name that have
 * no column, with a tag. OPSDESK_ORM_TABLE expands the list, and user.cpp repeats its columns by
 * hand.
 */
#pragma once
// The table sys_user: its one description, from which the record `Entity` and the table model
// are derived (library/orm/table.h).
#include "library/orm/table.h"

// id is the Primary column and username the only Unique one. departName is the only name tagged
// Write, and the audit names follow it.
#define OPSDESK_SYS_USER(COLUMN, NO_COLUMN)                          \
  COLUMN(Int, Id, "id", "id", Primary)                               \
  COLUMN(Text, Uuid, "uuid", "uuid", Plain)                          \
  COLUMN(Text, Username, "username", "username", Unique)             \
  COLUMN(Text, Password, "password", "password", Plain)              \
  COLUMN(Text, Salt, "salt", "salt", Plain)                          \
  COLUMN(Text, RealName, "real_name", "realName", Plain)             \
  COLUMN(Int, DepartId, "depart_id", "departId", Plain)              \
  COLUMN(Int, UserType, "user_type", "userType", Plain)              \
  COLUMN(Int, Status, "status", "status", Plain)                     \
  COLUMN(Text, Thirdid, "thirdid", "thirdid", Plain)                 \
  COLUMN(Text, Endtime, "endtime", "endtime", Plain)                 \
  COLUMN(Text, Email, "email", "email", Plain)                       \
  COLUMN(Text, Tel, "tel", "tel", Plain)                             \
  COLUMN(Text, Address, "address", "address", Plain)                 \
  COLUMN(Text, TitleUrl, "title_url", "titleUrl", Plain)             \
  COLUMN(Text, Remark, "remark", "remark", Plain)                    \
  COLUMN(Text, Theme, "theme", "theme", Plain)                       \
  COLUMN(Int, BackSiteId, "back_site_id", "backSiteId", Plain)       \
  COLUMN(Int, CreateSiteId, "create_site_id", "createSiteId", Plain) \
  COLUMN(Int, ProjectId, "project_id", "projectId", Plain)           \
  COLUMN(Text, ProjectName, "project_name", "projectName", Plain)    \
  OPSDESK_ORM_AUDIT_COLUMNS(COLUMN)                                  \
  NO_COLUMN(DepartName, "departName", Write)                         \
  OPSDESK_ORM_AUDIT_NAMES(NO_COLUMN)

namespace opsdesk::app::model::user {

// Expands the list as sys_user in this namespace, which also holds the Model() and Columns()
// defined in the .cpp files.
OPSDESK_ORM_TABLE("sys_user", OPSDESK_SYS_USER)

}  // namespace opsdesk::app::model::user
