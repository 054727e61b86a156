#include "app/service/config/config_svc.h"

namespace opsdesk::app::service::config {

const admin::Area<Entity>& Area() {
  static const admin::Area<Entity> area = [] {
    admin::Area<Entity> a;
    a.model = [] { return model::config::Model(); };
    a.list_filters = {{"name", " and name like ? ", admin::FilterKind::Like},
                      {"parentId", " and parent_id = ? ", admin::FilterKind::IntNonEmpty}};
    a.page_filters = {{"name", " and t.name like ? ", admin::FilterKind::Like},
                      {"key", " and t.key like ? ", admin::FilterKind::Like},
                      {"parentId", " and t.parent_id = ? ", admin::FilterKind::IntPositive}};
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

}  // namespace opsdesk::app::service::config
