/*
 * Picks the game server a one-server view reads, falling back to the configured default when the
 * request names none. It also vets the id against the database name that the id forms with the
 * handle's database.
 */
#include "app/service/shared/game_server.h"

#include "platform/config/config.h"
#include "platform/mongo/client.h"

namespace opsdesk::app::service::shared {

std::string DefaultServerId(const platform::config::Source& settings) {
  return settings.Current()->String("mongo-port");
}

std::string ServerIdOr(const platform::config::Source& settings, std::string_view given) {
  return given.empty() ? DefaultServerId(settings) : std::string(given);
}

Status CheckServerDatabase(const library::mongo::Mgo& handle, std::string_view server_id) {
  if (!platform::mongo::CheckDatabaseName(handle.database() + std::string(server_id)).ok()) {
    return Status::Fail(std::string(kBadServerId));
  }
  return Ok();
}

}  // namespace opsdesk::app::service::shared
