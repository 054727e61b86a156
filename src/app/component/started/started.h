#pragma once
// The start-up load of the MySQL schema's table comments, which the operation log names each
// record's table by.
#include <string>
#include <string_view>

namespace opsdesk::platform::mysql {
class Db;
}
namespace opsdesk::platform::config {
class Snapshot;
}

namespace opsdesk::app::component::started {

// Loads the comments of the schema named by "database.link" of config (schema "ovandel" when the
// key is empty) onto db (the application context's) for the operation log. A failure is logged;
// start-up goes on.
void StartLog(platform::mysql::Db* db, const platform::config::Snapshot& config);

// The schema name of a link: "ovandel" for an empty link; otherwise the text after the first '/'
// up to the next '/' or '?'; "" when the link holds no '/'.
std::string SchemaName(std::string_view link);

}  // namespace opsdesk::app::component::started
