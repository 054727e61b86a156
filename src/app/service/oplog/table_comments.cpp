/*
 * Looks up a table's comment in the map held by the Db, giving "" when anything is absent.
 */
#include "app/service/oplog/table_comments.h"

namespace opsdesk::app::service::oplog {

std::string TableComment(const platform::mysql::Db* db, const std::string& table) {
  auto map = db ? db->GetTableComments() : nullptr;
  if (!map) return "";
  auto it = map->find(table);
  return it == map->end() ? "" : it->second;
}

}  // namespace opsdesk::app::service::oplog
