#include "app/context/context.h"

#include <utility>

#include "library/mongo/mongo.h"

namespace opsdesk::app {

std::shared_ptr<Context> MakeContext(std::shared_ptr<const platform::config::Snapshot> config,
                                     std::shared_ptr<platform::mongo::Pool> mongo) {
  auto ctx = std::make_shared<Context>();
  ctx->config = std::move(config);
  ctx->mongo = std::move(mongo);
  ctx->game = library::mongo::gameinfo::MakeHandles(*ctx->config, ctx->mongo);
  ctx->gm = library::mongo::gm::MakeHandles(*ctx->config, ctx->mongo);
  ctx->tables = std::make_shared<library::codeutil::TableCache>();
  ctx->templates = std::make_shared<const platform::tmpl::Renderer>();
  return ctx;
}

std::shared_ptr<Context> MakeContext(std::shared_ptr<const platform::config::Snapshot> config,
                                     std::shared_ptr<platform::mysql::Db> mysql,
                                     std::shared_ptr<platform::redis::Client> redis) {
  auto mongo = library::mongo::Connect(*config);
  auto ctx = MakeContext(std::move(config), std::move(mongo));
  ctx->mysql = std::move(mysql);
  ctx->redis = std::move(redis);
  return ctx;
}

}  // namespace opsdesk::app
