#include "app/service/oplog/table_comments.h"

#include <atomic>
#include <utility>

namespace opsdesk::app::service::oplog {

namespace {
// Written by the start-up load before the server accepts requests, read by every log write.
std::atomic<std::shared_ptr<const TableMap>> g_table_info;
}  // namespace

void SetTableInfo(std::shared_ptr<const TableMap> map) { g_table_info.store(std::move(map)); }

std::shared_ptr<const TableMap> TableInfo() { return g_table_info.load(); }

std::string TableComment(const std::string& table) {
  auto map = g_table_info.load();
  if (!map) return "";
  auto it = map->find(table);
  return it == map->end() ? "" : it->second;
}

}  // namespace opsdesk::app::service::oplog
