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

Result<std::optional<Entity>> GetOne(const BaseForm& form) { return admin::GetOne(Area(), form); }

}  // namespace opsdesk::app::service::department
