#pragma once
// The table comments of the MySQL schema: the operation log names each record's table by its
// comment. Loaded once at start onto the context's MySQL group, before the server accepts
// requests.
#include <map>
#include <memory>
#include <string>

#include "platform/mysql/mysql.h"

namespace opsdesk::app::service::oplog {

using TableMap = platform::mysql::Db::TableComments;

// The comment of a table of db's schema; "" without db, when its map is absent or has no entry.
std::string TableComment(const platform::mysql::Db* db, const std::string& table);

}  // namespace opsdesk::app::service::oplog
