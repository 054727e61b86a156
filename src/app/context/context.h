#pragma once
// The application context: what the areas and jobs share, made once at start-up on the main
// thread and read-only afterwards. It is the only process-wide state of the application; nothing
// below the areas reaches for globals of its own.
#include <memory>
#include <mutex>

#include "library/mongo/gm/gm.h"
#include "library/task/job_context.h"
#include "platform/mongo/client.h"
#include "platform/mysql/mysql.h"
#include "platform/redis/redis.h"
#include "platform/template/renderer.h"
#include "platform/time/tick.h"

namespace opsdesk::veskel {
class TokenAuth;
}

namespace opsdesk::app {

// The configuration, the game's handles and the CSV tables are the part the jobs see.
struct Context : library::task::JobContext {
  std::shared_ptr<platform::mysql::Db> mysql;      // every MySQL statement; null without [database]
  std::shared_ptr<platform::redis::Client> redis;  // null without [redis]
  std::shared_ptr<platform::mongo::Pool> mongo;    // the one client; null when it could not connect
  library::mongo::gm::Handles gm;                  // the GM logs, gift codes, hero comments
  std::shared_ptr<const platform::tmpl::Renderer> templates;  // the pages, from "template"
  // The token sign-in, set by the route binding before the server runs (the operator handlers
  // end the sign-ins of an operator they delete or disable through it).
  std::shared_ptr<veskel::TokenAuth> token;
  // The ticks of gift-code orders: never the same twice in the process, so two orders of one
  // second never share a download (safe for concurrent use, hence mutable).
  mutable platform::time::TickSource code_ticks;
  // The saves and deletes of operators run one at a time from their checks to their writes, so
  // that two of them never each count on the administrator the other removes.
  mutable std::mutex operator_changes;
};

// Makes the MongoDB client from "mongo.default" (a failure is only logged) and the collection
// handles on it; takes the MySQL group and the Redis client that start-up made.
std::shared_ptr<Context> MakeContext(std::shared_ptr<const platform::config::Snapshot> config,
                                     std::shared_ptr<platform::mysql::Db> mysql,
                                     std::shared_ptr<platform::redis::Client> redis);

// A context on a given client, for tests and tools: the handles are built from config on mongo;
// no MySQL group or Redis client until the caller sets them.
std::shared_ptr<Context> MakeContext(std::shared_ptr<const platform::config::Snapshot> config,
                                     std::shared_ptr<platform::mongo::Pool> mongo);

}  // namespace opsdesk::app
