#pragma once
// Start-up settings: the configuration (search path with "config"), the logger on standard output
// and its level, the server's options from [server], the Redis client from [redis] and the MySQL
// connection pool from [database].
#include <memory>
#include <optional>
#include <string>

#include "platform/config/config.h"
#include "platform/core/peer_gate.h"
#include "platform/core/result.h"
#include "platform/mysql/mysql.h"
#include "platform/redis/redis.h"
#include "platform/web/server.h"

namespace opsdesk::boot {

// What start-up made, for the application context.
struct Started {
  // The configuration in force, re-read when its file changes (the watch runs from Init on).
  std::shared_ptr<platform::config::Source> config;
  platform::web::ServerOptions server;
  platform::GateLimits gates;   // of each peer's gate (GM link, MySQL, MongoDB, Redis)
  size_t unsigned_lines = 100;  // log lines a second of requests without an accepted token
  std::shared_ptr<platform::mysql::Db> mysql;      // null without [database]
  std::shared_ptr<platform::redis::Client> redis;  // null without [redis]
};

// Loads the configuration (explicit file, else the search path) and makes the settings above.
// Fails with a text for the operator when the file is missing or unreadable, or a setting that
// start-up needs is malformed.
Result<Started> Init(const std::optional<std::string>& config_path, const std::string& program_dir);

// The [server] section as server options ("address" is "host:port").
Result<platform::web::ServerOptions> ServerOptionsFrom(const platform::config::Snapshot& config);

}  // namespace opsdesk::boot
