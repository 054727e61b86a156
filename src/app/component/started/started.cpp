/*
 * Reads the table names and comments of the schema named by the configured database link from
 * INFORMATION_SCHEMA and hands them, as one shared map, to the MySQL group. Each failure (no
 * group, no schema in the link, failed query) is logged and returns without touching the group.
 */
#include "app/component/started/started.h"

#include "app/service/oplog/table_comments.h"
#include "platform/config/config.h"
#include "platform/json/writer.h"
#include "platform/log/log.h"
#include "platform/mysql/mysql.h"

namespace opsdesk::app::component::started {

namespace log = platform::log;
namespace mysql = platform::mysql;

// For "tcp(host)/shop?charset=utf8": the first '/' leaves "shop?charset=utf8", which is cut at '?'
// to "shop". With neither '/' nor '?' after it, the rest is kept whole.
std::string SchemaName(std::string_view link) {
  if (link.empty()) return "ovandel";
  size_t slash = link.find('/');
  if (slash == std::string_view::npos) return "";
  std::string_view rest = link.substr(slash + 1);
  size_t end = rest.find_first_of("/?");
  return std::string(rest.substr(0, end));
}

void StartLog(mysql::Db* db, const platform::config::Snapshot& config) {
  std::string link = config.String("database.link");
  std::string schema = SchemaName(link);
  if (!db) {
    log::Error("gstart tables error {}", "no connection group default");
    return;
  }
  if (schema.empty()) {
    log::Error("gstart tables error {}", "database.link names no schema");
    return;
  }
  auto rows = db->Query(
      "SELECT table_name as name,table_comment as comment FROM INFORMATION_SCHEMA.TABLES WHERE "
      "table_schema = ?",
      {schema});
  if (!rows) {
    log::Error("gstart tables error {}", rows.error());
    return;
  }
  auto map = std::make_shared<service::oplog::TableMap>();
  // A later row with the same name replaces the earlier one's comment.
  for (const auto& r : *rows) (*map)[r.Text("name")] = r.Text("comment");
  // The JSON copy only serves the closing INFO line.
  platform::json::Value json = platform::json::Value::object();
  for (const auto& [k, v] : *map) json[k] = v;
  // Set before logging, so the group holds the map even if writing the log line fails.
  db->SetTableComments(map);
  log::Info("gstart table info finish {}", platform::json::Write(json));
}

}  // namespace opsdesk::app::component::started
