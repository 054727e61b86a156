#pragma once
// Start-up settings: the configuration (search path with "config"), the logger on standard output
// and its level, the server's options from [server], the Redis group "default" from [redis] and
// the MySQL group "default" from [database].
#include <optional>
#include <string>

#include "platform/config/config.h"
#include "platform/core/result.h"
#include "platform/web/server.h"

namespace opsdesk::boot {

// Loads the configuration (explicit file, else the search path) and makes the settings above.
// Fails with a text for the operator when the file is missing or unreadable, or a setting that
// start-up needs is malformed.
Result<platform::web::ServerOptions> Init(const std::optional<std::string>& config_path,
                                          const std::string& program_dir);

// The [server] section as server options ("address" is "host:port").
Result<platform::web::ServerOptions> ServerOptionsFrom(const platform::config::Snapshot& config);

}  // namespace opsdesk::boot
