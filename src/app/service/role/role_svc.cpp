#include "app/service/role/role_svc.h"

#include "app/model/menu/menu.h"
#include "app/service/records/links.h"

namespace opsdesk::app::service::role {

const records::Area<Entity>& Area() {
  static const records::Area<Entity> area{
      .model = [] { return model::role::Model(); },
      .list_filters = {{"name", " and name like ? ", records::FilterKind::Like}},
      .page_filters = {{"name", " and name like ? ", records::FilterKind::Like}},
      .log_page_list_error = false,
  };
  return area;
}

Result<std::vector<Entity>> List(const BaseForm& form) { return records::List(Area(), form); }

namespace {

// A role's menus, for the common List.
const records::Area<MenuLink>& MenuLinks() {
  static const records::Area<MenuLink> area{
      .model = [] { return model::role_menu::Model(); },
      .list_filters = {{"roleId", " and role_id = ? ", records::FilterKind::IntPositive}},
  };
  return area;
}

}  // namespace

Result<std::vector<MenuLink>> ListRoleMenu(const BaseForm& form) {
  return records::List(MenuLinks(), form);
}

Status SaveRoleMenu(int64_t role_id, const std::string& menu_ids) {
  return records::ReplaceLinks(MenuLinks(), " role_id = ?", &MenuLink::RoleId, &MenuLink::MenuId,
                               role_id, menu_ids);
}

int64_t ChildCount(int64_t menu_id) {
  auto n = model::menu::Model().Where("parent_id = ?", {menu_id}).Count();
  return n ? *n : 0;
}

}  // namespace opsdesk::app::service::role
