/*
 * Serves roles and their menu links by describing each as a records::Area and handing that area to
 * the generic records operations. Area() gives roles a name pattern filter for both the list and
 * the page, and MenuLinks() describes sys_role_menu with a positive roleId filter. ListRoleMenu
 * reads that table, and SaveRoleMenu replaces a role's links in it. ChildCount counts child menus
 * directly through the menu model.
 */
#include "app/service/role/role_svc.h"

#include "app/model/menu/menu.h"
#include "app/service/records/links.h"

namespace opsdesk::app::service::role {

namespace mysql = platform::mysql;

const records::Area<Entity>& Area() {
  // A function-local static is built once, on the first call, and under C++11 that is thread-safe.
  // Every later caller shares the same area.
  static const records::Area<Entity> area{
      .model = [](platform::mysql::Db* db) { return model::role::Model(db); },
      .list_filters = {{"name", " and name like ? ", records::FilterKind::Like}},
      .page_filters = {{"name", " and name like ? ", records::FilterKind::Like}},
      .log_page_list_error = false,
  };
  return area;
}

Result<std::vector<Entity>> List(mysql::Db* db, const BaseForm& form) {
  return records::List(db, Area(), form);
}

namespace {

// A role's menus, for the common List.
const records::Area<MenuLink>& MenuLinks() {
  static const records::Area<MenuLink> area{
      .model = [](platform::mysql::Db* db) { return model::role_menu::Model(db); },
      .list_filters = {{"roleId", " and role_id = ? ", records::FilterKind::IntPositive}},
  };
  return area;
}

}  // namespace

Result<std::vector<MenuLink>> ListRoleMenu(mysql::Db* db, const BaseForm& form) {
  return records::List(db, MenuLinks(), form);
}

Status SaveRoleMenu(mysql::Db* db, int64_t role_id, const std::string& menu_ids) {
  return records::ReplaceLinks(db, MenuLinks(), " role_id = ?", &MenuLink::RoleId,
                               &MenuLink::MenuId, role_id, menu_ids);
}

int64_t ChildCount(mysql::Db* db, int64_t menu_id) {
  // A count with no value means the query failed.
  auto n = model::menu::Model(db).Where("parent_id = ?", {menu_id}).Count();
  // A failed count is reported as 0.
  return n ? *n : 0;
}

}  // namespace opsdesk::app::service::role
