/*
 * Maps sys_role_menu's three columns, id, role_id and menu_id, to the record once per process. The
 * table has no audit columns and no Extra names.
 */
#include "app/model/role_menu/role_menu.h"

namespace opsdesk::app::model::role_menu {

namespace orm = library::orm;

const orm::Fields<Entity>& Entity::Fields() {
  static const orm::Fields<Entity> fields = {
      orm::Int<Entity>("id", "id", &Entity::Id),
      orm::Int<Entity>("role_id", "roleId", &Entity::RoleId),
      orm::Int<Entity>("menu_id", "menuId", &Entity::MenuId),
  };
  return fields;
}

std::string Columns() { return orm::Columns<Entity>("t"); }

}  // namespace opsdesk::app::model::role_menu
