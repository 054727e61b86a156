/*
 * Maps each sys_config column to a member of the config record, built once per process, and gives
 * the column list for a query that names the table "t". Each row holds the column name, then the
 * camel-case name the header also gives, then the member. The two Extra rows carry names that have
 * no column.
 */
#include "app/model/config/config.h"

namespace opsdesk::app::model::config {

namespace orm = library::orm;

const orm::Fields<Entity>& Entity::Fields() {
  // A row added to OPSDESK_SYS_CONFIG has no field here until it gets a line in this list too.
  static const orm::Fields<Entity> fields = {
      orm::Int<Entity>("id", "id", &Entity::Id),
      orm::Text<Entity>("name", "name", &Entity::Name),
      orm::Text<Entity>("key", "key", &Entity::Key),
      orm::Text<Entity>("value", "value", &Entity::Value),
      orm::Text<Entity>("code", "code", &Entity::Code),
      orm::Int<Entity>("data_type", "dataType", &Entity::DataType),
      orm::Int<Entity>("parent_id", "parentId", &Entity::ParentId),
      orm::Text<Entity>("parent_key", "parentKey", &Entity::ParentKey),
      orm::Int<Entity>("sort", "sort", &Entity::Sort),
      orm::Int<Entity>("project_id", "projectId", &Entity::ProjectId),
      orm::Int<Entity>("copy_status", "copyStatus", &Entity::CopyStatus),
      orm::Int<Entity>("change_status", "changeStatus", &Entity::ChangeStatus),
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

}  // namespace opsdesk::app::model::config
