#pragma once
// The game server of the console's one-server views (player lookup, item log, chat cache, player
// spreads): the request's "serverid", else the configured default, checked before it names a
// database or a Redis key.
#include <string>
#include <string_view>

#include "library/mongo/mgo.h"
#include "platform/config/config.h"
#include "platform/core/result.h"

namespace opsdesk::app::service::shared {

// The default game server id: the key "mongo-port" of the configuration in force (a server id
// despite its name), read anew for every request so that it follows a reload; "" when the key
// is missing.
std::string DefaultServerId(const platform::config::Source& settings);

// given when it is not empty, else DefaultServerId(settings).
std::string ServerIdOr(const platform::config::Source& settings, std::string_view given);

// The answer to a server id that cannot name the server's database.
inline constexpr std::string_view kBadServerId = "区服ID错误";

// Fails with kBadServerId when the per-server database of handle (its database name followed
// directly by the server id) is not a name the store accepts: a server id from the request must
// not reach another database ("/", ".", "$", blanks and control characters are refused).
Status CheckServerDatabase(const library::mongo::Mgo& handle, std::string_view server_id);

}  // namespace opsdesk::app::service::shared
