/*
 * Maps the sys_role columns to the role record, built once per process, and lists them for a query
 * that names the table "t". These are name, status, sort and remark, then enable and the audit
 * columns. updateName and createName are Extra fields without a column.
 */
#include "app/model/role/role.h"

namespace opsdesk::app::model::role {

namespace orm = library::orm;

const orm::Fields<Entity>& Entity::Fields() {
  static const orm::Fields<Entity> fields = {
      orm::Int<Entity>("id", "id", &Entity::Id),
      orm::Text<Entity>("name", "name", &Entity::Name),
      orm::Int<Entity>("status", "status", &Entity::Status),
      orm::Int<Entity>("sort", "sort", &Entity::Sort),
      orm::Text<Entity>("remark", "remark", &Entity::Remark),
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

}  // namespace opsdesk::app::model::role
