#include "app/service/config/config_svc.h"

namespace opsdesk::app::service::config {

const admin::Area<Entity>& Area() {
  static const admin::Area<Entity> area{
      .model = [] { return model::config::Model(); },
      .list_filters = {{"name", " and name like ? ", admin::FilterKind::Like},
                       {"parentId", " and parent_id = ? ", admin::FilterKind::IntNonEmpty}},
      .page_filters = {{"name", " and t.name like ? ", admin::FilterKind::Like},
                       {"key", " and t.key like ? ", admin::FilterKind::Like},
                       {"parentId", " and t.parent_id = ? ", admin::FilterKind::IntPositive}},
  };
  return area;
}

}  // namespace opsdesk::app::service::config
