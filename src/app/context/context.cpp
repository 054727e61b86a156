/*
 * Builds the application context through one shared path, Made, used by both MakeContext
 * overloads. The test overload leaves MySQL and Redis unset and may take its own clock. The
 * start-up overload connects MongoDB from the source's current snapshot, attaches the given MySQL
 * group and Redis client, and hands the same gate limits to every peer.
 */
#include "app/context/context.h"

#include <utility>

#include "library/mongo/mongo.h"
#include "platform/core/peer_gate.h"

namespace opsdesk::app {

namespace {

// The order matters: config and settings are assigned before the Mongo handles and the GM link,
// which read them from ctx.
std::shared_ptr<Context> Made(std::shared_ptr<platform::config::Source> settings,
                              std::shared_ptr<const platform::config::Snapshot> config,
                              std::shared_ptr<platform::mongo::Pool> mongo,
                              std::shared_ptr<const platform::time::Clock> clock) {
  auto ctx = std::make_shared<Context>();
  ctx->config = std::move(config);
  ctx->settings = std::move(settings);
  // A null clock means the system clock.
  ctx->clock = clock ? std::move(clock) : std::make_shared<platform::time::SystemClock>();
  ctx->mongo = std::move(mongo);
  // This reads ctx->config, not the parameter, which was moved from above. mongo may be null here,
  // and the handles are still built.
  ctx->game = library::mongo::gameinfo::MakeHandles(*ctx->config, ctx->mongo);
  ctx->gm = library::mongo::gm::MakeHandles(*ctx->config, ctx->mongo);
  // This replaces the GmLink that the member initializer made before settings was assigned.
  ctx->gm_link = std::make_shared<library::netutil::GmLink>(ctx->settings);
  ctx->tables = std::make_shared<library::codeutil::TableCache>();
  ctx->templates = std::make_shared<const platform::tmpl::Renderer>();
  return ctx;
}

}  // namespace

std::shared_ptr<Context> MakeContext(std::shared_ptr<const platform::config::Snapshot> config,
                                     std::shared_ptr<platform::mongo::Pool> mongo,
                                     std::shared_ptr<const platform::time::Clock> clock) {
  // The snapshot is wrapped in a Source, so settings and config start out as the same
  // configuration.
  auto settings = std::make_shared<platform::config::Source>(config);
  return Made(std::move(settings), std::move(config), std::move(mongo), std::move(clock));
}

std::shared_ptr<Context> MakeContext(std::shared_ptr<platform::config::Source> settings,
                                     std::shared_ptr<platform::mysql::Db> mysql,
                                     std::shared_ptr<platform::redis::Client> redis,
                                     const platform::GateLimits& gates) {
  auto config = settings->Current();
  auto mongo = library::mongo::Connect(*config);
  // A nullptr clock gives the system clock.
  auto ctx = Made(std::move(settings), std::move(config), std::move(mongo), nullptr);
  ctx->mysql = std::move(mysql);
  ctx->redis = std::move(redis);
  // Clients that are null are skipped. gm_link is always made by Made, so it gets the limits
  // unconditionally.
  if (ctx->mysql) ctx->mysql->Gate().SetLimits(gates);
  if (ctx->redis) ctx->redis->Gate().SetLimits(gates);
  if (ctx->mongo) ctx->mongo->Gate().SetLimits(gates);
  ctx->gm_link->Gate().SetLimits(gates);
  return ctx;
}

}  // namespace opsdesk::app
