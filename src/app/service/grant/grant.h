#pragma once
// What an operator may hand out. An administrator (user type 1) may do everything. Any other
// operator may not set or change a user type (it may create an ordinary operator), nor change an
// administrator's record, password or roles; it may grant (menus to a role, roles to an operator)
// only menus that it holds itself, may change an operator or a role only when it holds every menu
// that one holds, and may change a menu only when it holds that menu or its page, and point it
// only at a page that it holds.
//
// Each check answers Ok, the refusal (constants::kNoPermission of kind kRefused, nothing may
// change) or the store's failure. Every check reads the operators, roles and menus on db.
#include <cstdint>
#include <string>
#include <string_view>

#include "app/model/menu/menu.h"
#include "app/model/user/user.h"
#include "app/service/records/records.h"
#include "platform/core/result.h"
#include "platform/mysql/mysql.h"

namespace opsdesk::app::service::grant {

// Every change of an existing operator (its record, password, enable, roles, or its delete) is
// judged by the menus it holds before the change: refused when it holds one that the acting
// operator lacks, so that no two steps (strip its roles, then set its password) reach more.

// A save of an operator record (posted: as bound; given: the fields the request carried).
Status MaySaveUser(platform::mysql::Db* db, int64_t acting, const model::user::Entity& posted,
                   const records::Given& given);
Status MayDeleteUser(platform::mysql::Db* db, int64_t acting, int64_t target);
// Replacing the roles of operator `target` with role_ids (comma list).
Status MaySetRoles(platform::mysql::Db* db, int64_t acting, int64_t target,
                   const std::string& role_ids);
// A change of role `role_id` (0: a new role), which then grants menu_ids (comma list; "" for a
// delete): refused when the role grants now, or would grant, a menu the acting operator lacks.
Status MayChangeRole(platform::mysql::Db* db, int64_t acting, int64_t role_id,
                     const std::string& menu_ids);
// A save of a menu record: its url must be one that the operator's own menus name, and the stored
// menu it changes one that the operator holds, or whose url is such a one.
Status MaySaveMenu(platform::mysql::Db* db, int64_t acting, const model::menu::Entity& posted);
// A delete of menu `id`: the stored menu as for a save.
Status MayDeleteMenu(platform::mysql::Db* db, int64_t acting, int64_t id);

}  // namespace opsdesk::app::service::grant
