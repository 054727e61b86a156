/*
 * Maps each sys_menu column to a member of the menu record, built once per process, and lists the
 * columns for a query that names the table "t". Its own columns run from parent_id to level,
 * followed by enable and the audit columns. Last come updateName and createName, Extra fields with
 * no column and flag true.
 */
#include "app/model/menu/menu.h"

namespace opsdesk::app::model::menu {

namespace orm = library::orm;

const orm::Fields<Entity>& Entity::Fields() {
  // A column added to OPSDESK_SYS_MENU needs its own row here as well.
  static const orm::Fields<Entity> fields = {
      orm::Int<Entity>("id", "id", &Entity::Id),
      orm::Int<Entity>("parent_id", "parentId", &Entity::ParentId),
      orm::Text<Entity>("name", "name", &Entity::Name),
      orm::Text<Entity>("icon", "icon", &Entity::Icon),
      orm::Text<Entity>("urlkey", "urlkey", &Entity::Urlkey),
      orm::Text<Entity>("url", "url", &Entity::Url),
      orm::Text<Entity>("perms", "perms", &Entity::Perms),
      orm::Int<Entity>("status", "status", &Entity::Status),
      orm::Int<Entity>("type", "type", &Entity::Type),
      orm::Int<Entity>("sort", "sort", &Entity::Sort),
      orm::Int<Entity>("level", "level", &Entity::Level),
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

}  // namespace opsdesk::app::model::menu
