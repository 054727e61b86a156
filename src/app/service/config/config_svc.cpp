/*
 * Builds the config area once per process, with a model that opens sys_config on the given Db. Its
 * list filters match bare columns and its page filters match t.-qualified ones. parentId is read
 * as IntNonEmpty for lists and as IntPositive for pages.
 */
#include "app/service/config/config_svc.h"

namespace opsdesk::app::service::config {

const records::Area<Entity>& Area() {
  static const records::Area<Entity> area{
      .model = [](platform::mysql::Db* db) { return model::config::Model(db); },
      .list_filters = {{"name", " and name like ? ", records::FilterKind::Like},
                       {"parentId", " and parent_id = ? ", records::FilterKind::IntNonEmpty}},
      .page_filters = {{"name", " and t.name like ? ", records::FilterKind::Like},
                       {"key", " and t.key like ? ", records::FilterKind::Like},
                       {"parentId", " and t.parent_id = ? ", records::FilterKind::IntPositive}},
  };
  return area;
}

}  // namespace opsdesk::app::service::config
