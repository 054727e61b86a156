/*
 * Builds the department area once. Its page query joins sys_department again as sdp, on the row's
 * parent_id, and selects sdp.name as the parentName Extra field. GetOne is records::GetOne over
 * this area.
 */
#include "app/service/department/department_svc.h"

namespace opsdesk::app::service::department {

const records::Area<Entity>& Area() {
  static const records::Area<Entity> area{
      .model = [](platform::mysql::Db* db) { return model::department::Model(db); },
      .list_filters = {{"name", " and name like ? ", records::FilterKind::Like}},
      .page_filters = {{"name", " and t.name like ? ", records::FilterKind::Like}},
      .page_extra_fields = ",sdp.name parentName",
      .page_extra_joins = {{"sys_department sdp", " sdp.id = t.parent_id "}},
      .page_extra_names = {"parentName"},
  };
  return area;
}

Result<std::optional<Entity>> GetOne(platform::mysql::Db* db, const BaseForm& form) {
  return records::GetOne(db, Area(), form);
}

}  // namespace opsdesk::app::service::department
