#pragma once
// The table comments of the MySQL schema, loaded once at start: the operation log names each
// record's table by its comment.
#include <map>
#include <memory>
#include <string>
#include <string_view>

namespace opsdesk::app::component::started {

using TableMap = std::map<std::string, std::string>;

// Loads the comments of the schema named by "database.link" (schema "ovandel" when the key is
// empty) on the group "default" into TableInfo. A failure is logged; start-up goes on.
void StartLog();

// The loaded map, or nullptr while absent (before StartLog, or after its query failed).
std::shared_ptr<const TableMap> TableInfo();
// The comment of a table; "" when the map is absent or has no entry.
std::string TableComment(const std::string& table);

// The schema name of a link: "ovandel" for an empty link; otherwise the text after the first '/'
// up to the next '/' or '?'; "" when the link holds no '/'.
std::string SchemaName(std::string_view link);

}  // namespace opsdesk::app::component::started
