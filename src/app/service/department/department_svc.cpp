#include "app/service/department/department_svc.h"

namespace opsdesk::app::service::department {

const admin::Area<Entity>& Area() {
  static const admin::Area<Entity> area = [] {
    admin::Area<Entity> a;
    a.model = [] { return model::department::Model(); };
    a.list_filters = {{"name", " and name like ? ", admin::FilterKind::Like}};
    a.page_filters = {{"name", " and t.name like ? ", admin::FilterKind::Like}};
    a.page_extra_fields = ",sdp.name parentName";
    a.page_extra_joins = {{"sys_department sdp", " sdp.id = t.parent_id "}};
    a.page_extra_names = {"parentName"};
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

}  // namespace opsdesk::app::service::department
