#include "app/service/menu/menu_svc.h"

#include <string>

namespace opsdesk::app::service::menu {

namespace {

Status SetLevel(Entity& record) {
  if (record.ParentId == 0) {
    record.Level = 1;
    return Ok();
  }
  BaseForm form;
  form.SetParam("id", std::to_string(record.ParentId));
  auto parent = GetOne(form);
  if (!parent) return Status(Error{parent.error()});
  if (!*parent) return Status(Error{"上级菜单不存在"});
  record.Level = (*parent)->Level + 1;
  return Ok();
}

}  // namespace

const admin::Area<Entity>& Area() {
  static const admin::Area<Entity> area = [] {
    admin::Area<Entity> a;
    a.model = [] { return model::menu::Model(); };
    a.list_filters = {{"name", " and name like ? ", admin::FilterKind::Like},
                      {"level", " and level in (?) ", admin::FilterKind::TextList}};
    a.page_filters = {{"name", " and name like ? ", admin::FilterKind::Like}};
    a.default_list_order = " sort,id desc";
    a.before_write = SetLevel;
    return a;
  }();
  return area;
}

Result<std::optional<Entity>> GetById(int64_t id) { return admin::GetById(Area(), id); }
Result<int64_t> Delete(int64_t id, int64_t user_id) { return admin::Delete(Area(), id, user_id); }
Result<int64_t> Save(const Request& request) {
  return admin::Save<Entity>(Area(), request, request.UserId);
}
Result<std::vector<Entity>> List(const BaseForm& form) { return admin::List(Area(), form); }
Result<std::optional<std::vector<Entity>>> Page(BaseForm& form) {
  return admin::Page(Area(), form);
}
Result<std::optional<Entity>> GetOne(const BaseForm& form) { return admin::GetOne(Area(), form); }

Result<std::vector<Entity>> ListUser(int64_t user_id, int64_t user_type) {
  if (user_type == 1) return List(BaseForm{});
  return model::menu::Model()
      .As("t")
      .Fields(model::menu::Columns())
      .LeftJoin("sys_role_menu rm", "rm.menu_id = t.id ")
      .LeftJoin("sys_user_role ur", "ur.role_id = rm.role_id ")
      .Where("ur.user_id = ? ", {user_id})
      .All();
}

}  // namespace opsdesk::app::service::menu
