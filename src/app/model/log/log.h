#pragma once
// The table sys_log: its one description, from which the record `Entity` and the table model
// are derived (library/orm/table.h).
#include "library/orm/table.h"

#define OPSDESK_SYS_LOG(COLUMN, NO_COLUMN)                     \
  COLUMN(Int, Id, "id", "id", Primary)                         \
  COLUMN(Int, LogType, "log_type", "logType", Plain)           \
  COLUMN(Text, OperObject, "oper_object", "operObject", Plain) \
  COLUMN(Text, OperTable, "oper_table", "operTable", Plain)    \
  COLUMN(Int, OperId, "oper_id", "operId", Plain)              \
  COLUMN(Text, OperType, "oper_type", "operType", Plain)       \
  COLUMN(Text, OperRemark, "oper_remark", "operRemark", Plain) \
  OPSDESK_ORM_AUDIT_COLUMNS(COLUMN)                            \
  OPSDESK_ORM_AUDIT_NAMES(NO_COLUMN)

namespace opsdesk::app::model::log {

OPSDESK_ORM_TABLE("sys_log", OPSDESK_SYS_LOG)

// Inserts the given data on db (the operation log writes its rows with it).
inline Result<platform::mysql::ExecResult> Insert(platform::mysql::Db* db, const Entity& data) {
  return Model(db).Data(data).Insert();
}

}  // namespace opsdesk::app::model::log
