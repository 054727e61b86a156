#pragma once
// The roles' services over sys_role and their menu links in sys_role_menu: the common
// administration operations with this area's filters, and the menu links.
#include <cstdint>
#include <string>
#include <vector>

#include "app/model/role/role.h"
#include "app/model/role_menu/role_menu.h"
#include "app/service/records/records.h"

namespace opsdesk::app::service::role {

using Entity = model::role::Entity;
using MenuLink = model::role_menu::Entity;
using library::base::BaseForm;

const records::Area<Entity>& Area();

Result<std::vector<Entity>> List(platform::mysql::Db* db, const BaseForm& form);

// The menu links of the form's "roleId" (all links when it is not above 0), in its order.
Result<std::vector<MenuLink>> ListRoleMenu(platform::mysql::Db* db, const BaseForm& form);
// Replaces the role's menu links with the ids between the commas of menu_ids, in one transaction:
// on any failure the former links stay. roleId < 1: the error "参数错误".
Status SaveRoleMenu(platform::mysql::Db* db, int64_t role_id, const std::string& menu_ids);
// How many menus name this one as their parent (a failed count is 0).
int64_t ChildCount(platform::mysql::Db* db, int64_t menu_id);

}  // namespace opsdesk::app::service::role
