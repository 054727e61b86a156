#pragma once
// The table comments of the MySQL schema: the operation log names each record's table by its
// comment. Loaded once at start, before the server accepts requests.
#include <map>
#include <memory>
#include <string>

namespace opsdesk::app::service::oplog {

using TableMap = std::map<std::string, std::string>;

// Replaces the loaded map (start-up sets it once).
void SetTableInfo(std::shared_ptr<const TableMap> map);
// The loaded map, or nullptr while absent (before the load, or after its query failed).
std::shared_ptr<const TableMap> TableInfo();
// The comment of a table; "" when the map is absent or has no entry.
std::string TableComment(const std::string& table);

}  // namespace opsdesk::app::service::oplog
