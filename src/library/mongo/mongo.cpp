#include "library/mongo/mongo.h"

#include <cstdint>
#include <string>

#include "platform/log/log.h"

namespace opsdesk::library::mongo {

std::shared_ptr<platform::mongo::Pool> SetConnect(const platform::config::Snapshot& config) {
  platform::mongo::PoolOptions options;
  options.max_pool_size = 20;
  // A server that cannot be reached, or one that stops answering (a stopped process, a lost
  // host), fails an operation within these bounds, each unless the URI sets its own.
  const auto ms = [&](const char* key, int64_t fallback) {
    const int64_t n = config.Int(key, fallback);
    if (n > 0 && n <= INT32_MAX) return std::chrono::milliseconds(n);
    platform::log::Warn("{} must be a number of milliseconds above 0; {} is used", key, fallback);
    return std::chrono::milliseconds(fallback);
  };
  options.connect_timeout = ms("mongo.connect-timeout", 10000);
  options.server_selection_timeout = ms("mongo.selection-timeout", options.connect_timeout.count());
  options.socket_timeout = ms("mongo.socket-timeout", options.connect_timeout.count());
  auto pool = platform::mongo::Pool::Create(config.String("mongo.default"), options);
  if (!pool.ok()) {
    platform::log::Error("{}", pool.error());  // the error text never carries the URI
    return nullptr;
  }
  return pool.value();
}

std::shared_ptr<platform::mongo::Pool> Connect(const platform::config::Snapshot& config) {
  return SetConnect(config);
}

}  // namespace opsdesk::library::mongo
