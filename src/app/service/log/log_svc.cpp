#include "app/service/log/log_svc.h"

namespace opsdesk::app::service::log {

const admin::Area<Entity>& Area() {
  static const admin::Area<Entity> area{
      .model = [] { return model::log::Model(); },
      // sys_log has no column "name": the List filter "name" matches the record kind (oper_object).
      .list_filters = {{"name", " and oper_object like ? ", admin::FilterKind::Like}},
      .page_filters = {{"operObject", " and oper_object like ? ", admin::FilterKind::Like},
                       {"operTable", " and oper_table like ? ", admin::FilterKind::Like},
                       {"logType", " and log_type = ? ", admin::FilterKind::IntPositive},
                       {"operType", " and oper_type = ? ", admin::FilterKind::IntPositiveAsText}},
      // The log's own rows are edited and deleted without writing further log rows.
      .write_log = false,
      .load_before_delete = false,
  };
  return area;
}

}  // namespace opsdesk::app::service::log
