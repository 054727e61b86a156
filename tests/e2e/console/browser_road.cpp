#include "e2e/console/browser_road.h"

#include "support/http_text.h"

namespace opsdesk::e2e {

// The members start in order: the database, the GM test server, then the binary on that database.
BrowserRoad::BrowserRoad(const std::string& db_prefix, const std::string& top)
    : mongo(db_prefix), gm_started_(gm.Start().ok()), server_([&] {
        Settings settings = ConsoleSettings(mongo.name());
        settings.top = top;
        return settings;
      }()) {}

int BrowserRoad::Run(const std::string& script) const {
  return RunConsoleRoad(server_, script, gm.port());
}

HttpAnswer BrowserRoad::SaveServer(
    const std::vector<std::pair<std::string, std::string>>& fields) const {
  return server_.PostForm("/system/game/saveserver", testing::FormBody(fields), server_.SignIn());
}

std::string BrowserRoad::LogTail() const {
  const std::string log = server_.Log();
  return log.substr(log.size() > 6000 ? log.size() - 6000 : 0);
}

}  // namespace opsdesk::e2e
