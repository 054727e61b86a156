#include "e2e/console/browser_road.h"

namespace opsdesk::e2e {

// The members start in order: the database, the GM test server, then the binary on that database.
BrowserRoad::BrowserRoad(const std::string& db_prefix)
    : mongo(db_prefix), gm_started_(gm.Start().ok()), server_(ConsoleSettings(mongo.name())) {}

int BrowserRoad::Run(const std::string& script) const {
  return RunConsoleRoad(server_, script, gm.port());
}

std::string BrowserRoad::LogTail() const {
  const std::string log = server_.Log();
  return log.substr(log.size() > 6000 ? log.size() - 6000 : 0);
}

}  // namespace opsdesk::e2e
