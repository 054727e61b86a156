#include "app/service/log/log_svc.h"

namespace opsdesk::app::service::log {

const records::Area<Entity>& Area() {
  static const records::Area<Entity> area{
      .model = [](platform::mysql::Db* db) { return model::log::Model(db); },
      // sys_log has no column "name": the List filter "name" matches the record kind (oper_object).
      .list_filters = {{"name", " and oper_object like ? ", records::FilterKind::Like}},
      .page_filters = {{"operObject", " and oper_object like ? ", records::FilterKind::Like},
                       {"operTable", " and oper_table like ? ", records::FilterKind::Like},
                       {"logType", " and log_type = ? ", records::FilterKind::IntPositive},
                       {"operType", " and oper_type = ? ", records::FilterKind::IntPositiveAsText}},
      // The log's own rows are edited and deleted without writing further log rows.
      .write_log = false,
      .load_before_delete = false,
  };
  return area;
}

}  // namespace opsdesk::app::service::log
