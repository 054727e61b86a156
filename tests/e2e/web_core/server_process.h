#pragma once
// Starts build/opsdesk (OPSDESK_BINARY) with a test configuration on a free loopback port, talks
// HTTP/1.1 to it and reads its log. Each instance is one process, stopped by the destructor.
#include <chrono>
#include <map>
#include <string>
#include <vector>

namespace opsdesk::e2e {

struct HttpAnswer {
  int status = 0;
  std::map<std::string, std::string> headers;  // lower-case names
  std::string body;
  std::string Header(const std::string& lower_name) const {
    auto it = headers.find(lower_name);
    return it == headers.end() ? "" : it->second;
  }
};

struct Settings {
  std::string url_path;
  int cache_mode = 1;
  bool multi_login = false;
  std::string redis;     // "[redis] default"; empty: the local test Redis, random db
  std::string extra;     // more TOML appended at the end
  std::string server;    // more keys of [server]
  int workers = 4;       // server.workers
  std::string database;  // more keys of [database]
  int mysql_port = 0;    // the test MariaDB reached through this loopback port (a relay); 0: direct
  std::string top;       // keys outside any section ("startday = ..."), written first
  std::string workdir;   // the directory it runs in (its "template" and "public"); empty: the repo
  std::string key = "e2eTestKey0123456789abcdefABCDEF";  // "-": no key setting at all
};

// The fixed test key of every e2e configuration (never a real deployment's key).
inline constexpr const char* kTestKey = "e2eTestKey0123456789abcdefABCDEF";

class ServerProcess {
 public:
  explicit ServerProcess(const Settings& settings);
  ~ServerProcess();
  ServerProcess(const ServerProcess&) = delete;
  ServerProcess& operator=(const ServerProcess&) = delete;

  bool Running() const { return pid_ > 0; }
  // Sends SIGTERM and waits up to `within` for the process to end; true when it did.
  bool TerminateWithin(std::chrono::milliseconds within);
  int Port() const { return port_; }
  int Pid() const { return pid_; }
  int RedisDb() const { return redis_db_; }
  const std::string& Prefix() const { return prefix_; }

  HttpAnswer Send(const std::string& method, const std::string& target,
                  const std::vector<std::pair<std::string, std::string>>& headers = {},
                  const std::string& body = "") const;
  HttpAnswer Get(const std::string& target, const std::string& token = "") const;
  HttpAnswer PostForm(const std::string& target, const std::string& form,
                      const std::string& token = "") const;

  // Signs in through the sign-in path; returns the token ("" on a refusal).
  std::string SignIn(const std::string& user = "admin", const std::string& password = "pw") const;

  // The process's standard output so far. The server writes its log from a background thread,
  // so a line can appear a while after the answer it belongs to: LogLines waits until at least
  // `at_least` lines hold `needle` (bounded only against a hang); LogLinesNow reads what is there,
  // for checks that a line is absent once a later line has shown that the log caught up.
  std::string Log() const;
  std::vector<std::string> LogLines(const std::string& needle, size_t at_least = 1) const;
  std::vector<std::string> LogLinesNow(const std::string& needle) const;
  // Waits until a line holding needle appears; false only when it never does.
  bool WaitForLog(const std::string& needle) const;

 private:
  int pid_ = -1;
  int port_ = 0;
  int redis_db_ = 0;
  std::string dir_;
  std::string prefix_;
};

// Runs SQL in the schema that every server of this test program uses (rows a test needs in bulk).
void ExecInSchema(const std::string& sql);

// The settings of a console test: the game's databases are all `database` ("db.core" and
// "db.login"; per-server databases `database` + "_" + server id), and short GM time-outs (2 s to
// connect, 1.5 s for the call), so a game server that never answers fails the command soon.
Settings ConsoleSettings(const std::string& database);

// Runs a console road in Chromium (a node:test script under tests/e2e/browser) against the
// server, with the GM test server on 127.0.0.1:gm_port and port 1, where nothing listens, as the
// silent one; the road's exit code. The road reads them from OPSDESK_CONSOLE_*.
int RunConsoleRoad(const ServerProcess& server, const std::string& script, int gm_port);

}  // namespace opsdesk::e2e
