// local_setup: what scripts/run puts into the game's store of a local set-up.
//
//   local_setup register CORE SERVER_ID GM_HOST GM_PORT
//       registers the local game server as record 1 in CORE.server_info, unless the register
//       already holds servers (then it is left as it is)
//   local_setup drop DB...
//       drops the databases (the run test's own, after it)
//
// The MongoDB server is the one OPSDESK_MONGO_URI names; the URI is never printed.
#include <algorithm>
#include <cstdlib>
#include <iostream>
#include <string>
#include <vector>

#include "library/mongo/gameinfo/gameinfo.h"
#include "library/mongo/gameinfo/records.h"
#include "library/mongo/mgo.h"
#include "platform/mongo/client.h"

namespace {

using opsdesk::library::mongo::Mgo;
using opsdesk::library::mongo::gameinfo::ServerInfo;
using opsdesk::library::mongo::gameinfo::TableServer;

constexpr const char* kUsage =
    "usage: local_setup register CORE SERVER_ID GM_HOST GM_PORT\n"
    "       local_setup drop DB...\n"
    "The MongoDB server is the one OPSDESK_MONGO_URI names.\n";

int Register(const std::shared_ptr<opsdesk::platform::mongo::Pool>& pool,
             const std::vector<std::string>& args) {
  const Mgo servers(args[0], TableServer, pool);
  const auto held = servers.CountDocuments({});
  if (!held.ok()) {
    std::cerr << "local_setup: the register cannot be read: " << held.error << "\n";
    return 1;
  }
  if (held.count > 0) {
    std::cout << "local_setup: the register holds " << held.count
              << " server(s); left as it is\n";
    return 0;
  }
  // Record 1: the gift codes go to it; its game server id is the views' default server.
  ServerInfo local;
  local.Id = 1;
  local.Name = "本地服";
  local.Ip = args[2];
  local.Port = args[3];
  local.ServerId = args[1];
  local.Channel = "local";
  local.State = "1";
  local.Plat = "local";
  local.OpenTime = "2024-01-01 00:00:00";
  local.OpenType = "1";
  local.IsNew = "0";
  local.IsBanreg = "0";
  local.IsWhite = "0";
  local.GMIp = args[2];
  local.GMPort = args[3];
  local.Timezone = "8";
  local.Currency = "CNY";
  local.Exportdata = "0";
  const auto inserted = servers.InsertRecord(local);
  if (!inserted.ok()) {
    std::cerr << "local_setup: the local server could not be registered: " << inserted.error()
              << "\n";
    return 1;
  }
  std::cout << "local_setup: registered server 1 (" << local.Name << ", game server id "
            << local.ServerId << ", GM at " << local.GMIp << ":" << local.GMPort << ")\n";
  return 0;
}

int Drop(const std::shared_ptr<opsdesk::platform::mongo::Pool>& pool,
         const std::vector<std::string>& dbs) {
  int rc = 0;
  for (const auto& db : dbs) {
    const auto dropped = pool->DropDatabase(db);
    if (!dropped.ok()) {
      std::cerr << "local_setup: drop " << db << ": " << dropped.error() << "\n";
      rc = 1;
    }
  }
  return rc;
}

}  // namespace

int main(int argc, char** argv) {
  const std::string command = argc > 1 ? argv[1] : "";
  const std::vector<std::string> args(argv + std::min(argc, 2), argv + argc);
  const bool known = (command == "register" && args.size() == 4) ||
                     (command == "drop" && !args.empty());
  if (!known) {
    std::cerr << kUsage;
    return 2;
  }
  const char* uri = std::getenv("OPSDESK_MONGO_URI");
  if (!uri || !*uri) {
    std::cerr << "local_setup: OPSDESK_MONGO_URI is not set\n";
    return 2;
  }
  auto pool = opsdesk::platform::mongo::Pool::Create(uri);
  if (!pool.ok()) {
    std::cerr << "local_setup: " << pool.error() << "\n";
    return 1;
  }
  return command == "register" ? Register(*pool, args) : Drop(*pool, args);
}
