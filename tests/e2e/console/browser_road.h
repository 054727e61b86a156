#pragma once
// One road script of tests/e2e/browser run in Chromium against the binary, which works on a private
// MongoDB database with the GM test server as its game server. The script learns where things are
// from the environment:
//   OPSDESK_CONSOLE_BASE      http://127.0.0.1:<port> of the running server
//   OPSDESK_CONSOLE_GMPORT    port of the GM test server on 127.0.0.1
//   OPSDESK_CONSOLE_DEADPORT  a port where nothing listens
//   OPSDESK_CONSOLE_PASSWORD  the password of "admin"
// Afterwards the test looks at the command lines the game server received and at the database.
//
// `top` holds configuration keys outside any section ("startday = ...").
//
//   BrowserRoad road("e2eb");
//   ASSERT_TRUE(road.Ready()) << road.LogTail();
//   ASSERT_EQ(road.Run("console_road.js"), 0) << road.LogTail();
#include <string>
#include <utility>
#include <vector>

#include "e2e/web_core/server_process.h"
#include "support/mongo_fixture.h"
#include "tools/gm_test_server.h"

namespace opsdesk::e2e {

class BrowserRoad {
 public:
  explicit BrowserRoad(const std::string& db_prefix, const std::string& top = "");

  bool Ready() const { return gm_started_ && server_.Running(); }
  // Runs the script with node's test runner; its exit status (0: passed).
  int Run(const std::string& script) const;
  // The end of the server's output, for a failure's message.
  std::string LogTail() const;
  // The running binary, for what a test prepares or checks over HTTP.
  const ServerProcess& server() const { return server_; }
  // Saves a game server of the register through the console's save route, signed in as "admin".
  HttpAnswer SaveServer(const std::vector<std::pair<std::string, std::string>>& fields) const;

  testing::MongoDatabase mongo;
  testing::GmTestServer gm;

 private:
  bool gm_started_ = false;
  ServerProcess server_;
};

}  // namespace opsdesk::e2e
