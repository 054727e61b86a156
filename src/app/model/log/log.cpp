/*
 * Maps each sys_log column to a member of the log record, built once per process, and lists the
 * columns for a query that names the table "t". Besides log_type and the oper_* columns, it
 * carries enable and the audit columns. It also carries the two Extra names, updateName and
 * createName, both flagged true and without a column.
 */
#include "app/model/log/log.h"

namespace opsdesk::app::model::log {

namespace orm = library::orm;

const orm::Fields<Entity>& Entity::Fields() {
  static const orm::Fields<Entity> fields = {
      orm::Int<Entity>("id", "id", &Entity::Id),
      orm::Int<Entity>("log_type", "logType", &Entity::LogType),
      orm::Text<Entity>("oper_object", "operObject", &Entity::OperObject),
      orm::Text<Entity>("oper_table", "operTable", &Entity::OperTable),
      orm::Int<Entity>("oper_id", "operId", &Entity::OperId),
      orm::Text<Entity>("oper_type", "operType", &Entity::OperType),
      orm::Text<Entity>("oper_remark", "operRemark", &Entity::OperRemark),
      orm::Int<Entity>("enable", "enable", &Entity::Enable),
      orm::Text<Entity>("update_time", "updateTime", &Entity::UpdateTime),
      orm::Int<Entity>("update_id", "updateId", &Entity::UpdateId),
      orm::Text<Entity>("create_time", "createTime", &Entity::CreateTime),
      orm::Int<Entity>("create_id", "createId", &Entity::CreateId),
      orm::Extra<Entity>("updateName", &Entity::UpdateName, true),
      orm::Extra<Entity>("createName", &Entity::CreateName, true),
  };
  return fields;
}

std::string Columns() { return orm::Columns<Entity>("t"); }

}  // namespace opsdesk::app::model::log
