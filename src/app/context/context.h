#pragma once
// The application context: what the areas and jobs share, made once at start-up on the main
// thread and read-only afterwards but for the members that say otherwise. It is the only
// process-wide state of the application; nothing below the areas reaches for globals of its own:
// each client carries the gate of its peer, and what reads the configuration in force, the clock,
// the debug switch or the send claims is handed them from here.
#include <atomic>
#include <memory>
#include <mutex>
#include <set>
#include <string>

#include "library/mongo/gm/gm.h"
#include "library/netutil/gmcmd.h"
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

// Keys that requests in progress hold, each by one request at a time.
struct HeldKeys {
  std::mutex mu;
  std::set<std::string> keys;
};

// The configuration, the game's handles and the CSV tables are the part the jobs see.
struct Context : library::task::JobContext {
  std::shared_ptr<platform::mysql::Db> mysql;      // every MySQL statement; null without [database]
  std::shared_ptr<platform::redis::Client> redis;  // null without [redis]
  std::shared_ptr<platform::mongo::Pool> mongo;    // the one client; null when it could not connect
  library::mongo::gm::Handles gm;                  // the GM logs, gift codes, hero comments
  // The game servers' GM link: its gate and the configuration its senders read (never null).
  std::shared_ptr<library::netutil::GmLink> gm_link =
      std::make_shared<library::netutil::GmLink>(settings);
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
  // The debug switch: on at start. While on, the request log works and the MySQL group logs its
  // statements. Read by every request without a lock; flipped only by /debug, one flip at a time
  // (the switch and the group's statement log change together).
  mutable std::atomic<bool> debug{true};
  mutable std::mutex debug_flips;
  // The stored GM logs (and payments) that a request is sending now, by key: a second request
  // for one of them sends nothing (see service::gm::SendClaim).
  mutable HeldKeys send_claims;
};

// Makes the MongoDB client from "mongo.default" of the configuration in force (a failure is only
// logged), the collection handles on it and the GM link; takes the MySQL group and the Redis
// client that start-up made. Every peer's gate gets `gates`.
std::shared_ptr<Context> MakeContext(std::shared_ptr<platform::config::Source> settings,
                                     std::shared_ptr<platform::mysql::Db> mysql,
                                     std::shared_ptr<platform::redis::Client> redis,
                                     const platform::GateLimits& gates);

// A context on a given client, for tests and tools: the handles are built from config on mongo,
// the configuration source holds config, the clock is the given one (the system's when null);
// no MySQL group or Redis client until the caller sets them.
std::shared_ptr<Context> MakeContext(std::shared_ptr<const platform::config::Snapshot> config,
                                     std::shared_ptr<platform::mongo::Pool> mongo,
                                     std::shared_ptr<const platform::time::Clock> clock = nullptr);

}  // namespace opsdesk::app
