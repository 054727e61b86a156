#include "app/service/department/department_svc.h"

namespace opsdesk::app::service::department {

const admin::Area<Entity>& Area() {
  static const admin::Area<Entity> area{
      .model = [] { return model::department::Model(); },
      .list_filters = {{"name", " and name like ? ", admin::FilterKind::Like}},
      .page_filters = {{"name", " and t.name like ? ", admin::FilterKind::Like}},
      .page_extra_fields = ",sdp.name parentName",
      .page_extra_joins = {{"sys_department sdp", " sdp.id = t.parent_id "}},
      .page_extra_names = {"parentName"},
  };
  return area;
}

Result<std::optional<Entity>> GetOne(const BaseForm& form) { return admin::GetOne(Area(), form); }

}  // namespace opsdesk::app::service::department
