#include "app/context/context.h"

#include <utility>

#include "library/mongo/mongo.h"

namespace opsdesk::app {

std::shared_ptr<Context> MakeContext(std::shared_ptr<const platform::config::Snapshot> config,
                                     std::shared_ptr<platform::mongo::Pool> mongo) {
  auto ctx = std::make_shared<Context>();
  ctx->config = std::move(config);
  ctx->mysql = platform::mysql::Group("default");
  ctx->redis = platform::redis::Default();
  ctx->mongo = std::move(mongo);
  ctx->game = library::mongo::gameinfo::MakeHandles(*ctx->config, ctx->mongo);
  ctx->gm = library::mongo::gm::MakeHandles(*ctx->config, ctx->mongo);
  ctx->tables = std::make_shared<library::codeutil::TableCache>();
  return ctx;
}

std::shared_ptr<Context> MakeContext(std::shared_ptr<const platform::config::Snapshot> config) {
  auto mongo = library::mongo::Connect(*config);
  return MakeContext(std::move(config), std::move(mongo));
}

}  // namespace opsdesk::app
