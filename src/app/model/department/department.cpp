/*
 * Maps each sys_department column to a member of the department record, built once per process,
 * and lists the columns for a query that names the table "t". parentName is an Extra field with no
 * column: the department service's page query fills it with the parent department's name. Its flag
 * is false, while the audit names' flag is true.
 */
#include "app/model/department/department.h"

namespace opsdesk::app::model::department {

namespace orm = library::orm;

const orm::Fields<Entity>& Entity::Fields() {
  static const orm::Fields<Entity> fields = {
      orm::Int<Entity>("id", "id", &Entity::Id),
      orm::Int<Entity>("parent_id", "parentId", &Entity::ParentId),
      orm::Text<Entity>("name", "name", &Entity::Name),
      orm::Text<Entity>("code", "code", &Entity::Code),
      orm::Int<Entity>("sort", "sort", &Entity::Sort),
      orm::Text<Entity>("linkman", "linkman", &Entity::Linkman),
      orm::Text<Entity>("linkman_no", "linkmanNo", &Entity::LinkmanNo),
      orm::Text<Entity>("remark", "remark", &Entity::Remark),
      orm::Int<Entity>("enable", "enable", &Entity::Enable),
      orm::Text<Entity>("update_time", "updateTime", &Entity::UpdateTime),
      orm::Int<Entity>("update_id", "updateId", &Entity::UpdateId),
      orm::Text<Entity>("create_time", "createTime", &Entity::CreateTime),
      orm::Int<Entity>("create_id", "createId", &Entity::CreateId),
      orm::Extra<Entity>("parentName", &Entity::ParentName, false),
      orm::Extra<Entity>("updateName", &Entity::UpdateName, true),
      orm::Extra<Entity>("createName", &Entity::CreateName, true),
  };
  return fields;
}

std::string Columns() { return orm::Columns<Entity>("t"); }

}  // namespace opsdesk::app::model::department
