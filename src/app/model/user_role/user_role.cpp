/*
 * Maps sys_user_role's three columns, id, user_id and role_id, to the record once per process. The
 * table has no audit columns and no Extra names.
 */
#include "app/model/user_role/user_role.h"

namespace opsdesk::app::model::user_role {

namespace orm = library::orm;

const orm::Fields<Entity>& Entity::Fields() {
  static const orm::Fields<Entity> fields = {
      orm::Int<Entity>("id", "id", &Entity::Id),
      orm::Int<Entity>("user_id", "userId", &Entity::UserId),
      orm::Int<Entity>("role_id", "roleId", &Entity::RoleId),
  };
  return fields;
}

std::string Columns() { return orm::Columns<Entity>("t"); }

}  // namespace opsdesk::app::model::user_role
