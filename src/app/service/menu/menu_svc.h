#pragma once
// The menus' services over sys_menu: the common administration operations with this area's
// filters and default order, the level computed on every save, and the menus an operator may see.
#include <cstdint>
#include <optional>
#include <string_view>
#include <vector>

#include "app/model/menu/menu.h"
#include "app/service/records/records.h"

namespace opsdesk::app::service::menu {

using Entity = model::menu::Entity;
using library::base::BaseForm;

// A save through the area sets the level: 1 at the top and the parent's level + 1 below it; a
// posted level is ignored. A parent that does not exist is an error and nothing is written. An
// update with "parentId" 0 moves the menu to the top; one that does not carry "parentId" (the
// save's `given`) keeps its parent and level.
const records::Area<Entity>& Area();

Result<std::optional<Entity>> GetById(platform::mysql::Db* db, int64_t id);
// Filters "name" (contains) and "level" (a comma list); ordered " sort,id desc" when the form
// names no order.
Result<std::vector<Entity>> List(platform::mysql::Db* db, const BaseForm& form);

// The first menu matching the form's "id" and "parentId" (each when not empty).
Result<std::optional<Entity>> GetOne(platform::mysql::Db* db, const BaseForm& form);

inline constexpr const char* kOwnDescendant = "上级菜单不能是本菜单或其下级菜单";

// A menu's url opens in the home page's content frame, so it may only be a path of this server:
// empty, or "/" followed by anything but a second "/" ("//host" is another site), with no
// backslash (browsers read "/\host" as "//host") and no blank or control character (they drop a
// tab or a line break inside a url). Any scheme ("javascript:", "https:") is refused.
inline constexpr const char* kUrlNotLocal =
    "菜单地址只能是本站的路径（以/开头，如/system/user/index）";
bool IsLocalPath(std::string_view url);

// True when parent_id is the menu `id` itself or lies below it, so that the move would close the
// tree into a loop. A new menu (id 0) or a move to the top (parent 0) never does.
Result<bool> IsOwnDescendant(platform::mysql::Db* db, int64_t id, int64_t parent_id);

// After a good save of the menu `id`: the levels of its descendants follow its own.
Status SettleTree(platform::mysql::Db* db, int64_t id);

// The menus an operator may see: every menu for user type 1, else those reached through the
// operator's roles (a menu granted by two roles comes twice).
Result<std::vector<Entity>> ListUser(platform::mysql::Db* db, int64_t user_id, int64_t user_type);

}  // namespace opsdesk::app::service::menu
