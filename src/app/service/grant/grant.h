#pragma once
// What an operator may hand out. An administrator (user type 1) may do everything. Any other
// operator may not set or change a user type (it may create an ordinary operator), nor change an
// administrator's record, password or roles; it may grant (menus to a role, roles to an operator)
// only menus that it holds itself, and may point a menu only at a page that it holds.
//
// Each check answers Ok, the refusal (Error constants::kNoPermission, nothing may change) or the
// store's failure. Every check reads the operators, roles and menus on db.
#include <cstdint>
#include <string>
#include <string_view>

#include "app/model/menu/menu.h"
#include "app/model/user/user.h"
#include "app/service/records/records.h"
#include "platform/core/result.h"
#include "platform/mysql/mysql.h"

namespace opsdesk::app::service::grant {

// A save of an operator record (posted: as bound; given: the fields the request carried). An
// existing operator that holds a menu the acting one lacks is refused too: setting its password or
// record would let the acting operator sign in with more than it holds.
Status MaySaveUser(platform::mysql::Db* db, int64_t acting, const model::user::Entity& posted,
                   const records::Given& given);
Status MayDeleteUser(platform::mysql::Db* db, int64_t acting, int64_t target);
// Replacing the roles of operator `target` with role_ids (comma list).
Status MaySetRoles(platform::mysql::Db* db, int64_t acting, int64_t target,
                   const std::string& role_ids);
// Replacing a role's menus with menu_ids (comma list).
Status MaySetRoleMenus(platform::mysql::Db* db, int64_t acting, const std::string& menu_ids);
// A save of a menu record: its url must be one that the operator's own menus name.
Status MaySaveMenu(platform::mysql::Db* db, int64_t acting, const model::menu::Entity& posted);

}  // namespace opsdesk::app::service::grant
