#include "library/mongo/mongo.h"

#include <string>

#include "platform/log/log.h"

namespace opsdesk::library::mongo {

std::shared_ptr<platform::mongo::Pool> SetConnect(const platform::config::Snapshot& config) {
  platform::mongo::PoolOptions options;
  options.max_pool_size = 20;
  options.connect_timeout = std::chrono::milliseconds(10000);
  // An unreachable server fails an operation within the same bound, unless the URI sets its own.
  options.server_selection_timeout = options.connect_timeout;
  auto pool = platform::mongo::Pool::Create(config.String("mongo.default"), options);
  if (!pool.ok()) {
    platform::log::Error("{}", pool.error());  // the error text never carries the URI
    return nullptr;
  }
  return pool.value();
}

std::shared_ptr<platform::mongo::Pool> Connect(const platform::config::Snapshot& config) {
  auto client = SetConnect(config);
  // The client is never closed: the process has no shut-down step for it. Destroying the pool
  // with the statics at exit would end its sessions on the server (waiting for a server that may
  // be gone) after the logger is already destroyed.
  static const auto* const kept = new std::shared_ptr<platform::mongo::Pool>(client);
  (void)kept;
  return client;
}

}  // namespace opsdesk::library::mongo
