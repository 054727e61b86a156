#include "app/service/role/role_svc.h"

#include "app/model/menu/menu.h"
#include "platform/conv/conv.h"
#include "platform/mysql/mysql.h"

namespace opsdesk::app::service::role {

namespace mysql = platform::mysql;

const admin::Area<Entity>& Area() {
  static const admin::Area<Entity> area = [] {
    admin::Area<Entity> a;
    a.model = [] { return model::role::Model(); };
    a.list_filters = {{"name", " and name like ? ", admin::FilterKind::Like}};
    a.page_filters = {{"name", " and name like ? ", admin::FilterKind::Like}};
    a.log_page_list_error = false;
    return a;
  }();
  return area;
}

Result<std::vector<Entity>> List(const BaseForm& form) { return admin::List(Area(), form); }

Result<std::vector<MenuLink>> ListRoleMenu(const BaseForm& form) {
  std::string cond = " 1 = 1 ";
  mysql::Params args;
  auto it = form.Params.find("roleId");
  const int64_t role_id = it == form.Params.end() ? 0 : platform::conv::ToInt(it->second);
  if (role_id > 0) {
    cond += " and role_id = ? ";
    args.emplace_back(static_cast<long long>(role_id));
  }
  return model::role_menu::Model()
      .Where(cond, args)
      .Order(admin::CheckedOrder(form.OrderBy, admin::ListOrderNames<MenuLink>))
      .All();
}

Status SaveRoleMenu(int64_t role_id, const std::string& menu_ids) {
  if (role_id < 1) return Status(Error{"参数错误"});
  auto db = model::role_menu::Model().M.db();
  if (!db) return Status(Error{"database not configured"});
  return db->Transaction([&](mysql::Tx& tx) -> Status {
    auto del = model::role_menu::Model().TX(tx).Where(" role_id = ?", {role_id}).Delete();
    if (!del) return Status(del.failure());
    if (menu_ids.empty()) return Ok();
    size_t start = 0;
    while (true) {
      size_t comma = menu_ids.find(',', start);
      MenuLink link;
      link.RoleId = role_id;
      link.MenuId = platform::conv::ToInt(std::string_view(menu_ids).substr(
          start, comma == std::string::npos ? std::string::npos : comma - start));
      auto ins = model::role_menu::Model().TX(tx).Data(link).Insert();
      if (!ins) return Status(ins.failure());
      if (comma == std::string::npos) break;
      start = comma + 1;
    }
    return Ok();
  });
}

int64_t ChildCount(int64_t menu_id) {
  auto n = model::menu::Model().Where("parent_id = ?", {menu_id}).Count();
  return n ? *n : 0;
}

}  // namespace opsdesk::app::service::role
