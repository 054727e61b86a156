/*
 * Opens the connections the pool lends and judges pooled ones when they are taken again. Connect
 * builds a Connector/C handle with time-outs in whole seconds and a character set from the link.
 * CheckIdle looks at an idle connection's socket and, past the idle check, pings it. FailedAtOnce
 * tells a quick failure from one that waited out a time-out; CheckIdle uses it to choose between
 * Closed and Unanswered, and the retry in db.cpp uses it to decide whether to try again.
 */
#include "platform/mysql/connection.h"

#include <errmsg.h>
#include <poll.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <mutex>

#include "platform/log/log.h"

namespace opsdesk::platform::mysql {

// These errors mean the link to the server is gone, not that the statement itself was refused.
bool IsConnectionLost(unsigned err) {
  return err == CR_SERVER_GONE_ERROR || err == CR_SERVER_LOST || err == CR_CONNECTION_ERROR ||
         err == CR_CONN_HOST_ERROR;
}

Result<std::unique_ptr<RawConn>> Connect(const Link& link, const PoolOptions& opts) {
  // mysql_library_init runs once per process, before the first mysql_init, even when several
  // threads connect at once.
  static std::once_flag once;
  std::call_once(once, [] { mysql_library_init(0, nullptr, nullptr); });
  auto c = std::make_unique<RawConn>();
  c->m = mysql_init(nullptr);
  if (!c->m) return Error{"mysql: out of memory"};
  auto connect_ms = opts.connect_timeout;
  // A "timeout" link option overrides the pool's connect time-out; text that ParseDuration rejects
  // leaves the pool's value in force.
  if (auto it = link.options.find("timeout"); it != link.options.end()) {
    if (auto d = ParseDuration(it->second)) connect_ms = *d;
  }
  // The client takes whole seconds: milliseconds are divided down and raised to at least 1, so 500
  // ms gives 1 s and 2500 ms gives 2 s.
  unsigned connect_s = static_cast<unsigned>(std::max<int64_t>(1, connect_ms.count() / 1000));
  unsigned read_s = static_cast<unsigned>(std::max<int64_t>(1, opts.read_timeout.count() / 1000));
  unsigned write_s = static_cast<unsigned>(std::max<int64_t>(1, opts.write_timeout.count() / 1000));
  mysql_optionsv(c->m, MYSQL_OPT_CONNECT_TIMEOUT, &connect_s);
  mysql_optionsv(c->m, MYSQL_OPT_READ_TIMEOUT, &read_s);
  mysql_optionsv(c->m, MYSQL_OPT_WRITE_TIMEOUT, &write_s);
  std::string charset = "utf8mb4";
  if (auto it = link.options.find("charset"); it != link.options.end() && !it->second.empty()) {
    charset = it->second;
  }
  mysql_optionsv(c->m, MYSQL_SET_CHARSET_NAME, charset.c_str());
  // An empty schema is passed as nullptr, so no default database is selected; CLIENT_FOUND_ROWS
  // makes affected-row counts report matched rows, not only changed ones.
  if (!mysql_real_connect(c->m, link.host.c_str(), link.user.c_str(), link.password.c_str(),
                          link.schema.empty() ? nullptr : link.schema.c_str(),
                          static_cast<unsigned>(link.port), nullptr, CLIENT_FOUND_ROWS)) {
    // c is destroyed on this return, which closes the handle through ~RawConn.
    return StoreError(mysql_error(c->m));
  }
  return c;
}

Health CheckIdle(RawConn& c, const PoolOptions& opts) {
  // A zero time-out makes poll look without blocking; EINTR is retried, and a poll error (ready <
  // 0) also reads as closed below.
  pollfd p{static_cast<int>(mysql_get_socket(c.m)), POLLIN, 0};
  int ready;
  do {
    ready = ::poll(&p, 1, 0);
  } while (ready < 0 && errno == EINTR);
  if (ready != 0) {
    log::Debug("mysql: a pooled connection was ended by the server; it is closed");
    return Health::Closed;
  }
  const auto now = std::chrono::steady_clock::now();
  // Only a connection idle longer than idle_check costs a ping round trip.
  if (now - c.idle_since <= opts.idle_check) return Health::Alive;
  if (mysql_ping(c.m) == 0) return Health::Alive;
  log::Debug("mysql: a pooled connection idle for {} ms failed its ping: {}",
             std::chrono::duration_cast<std::chrono::milliseconds>(now - c.idle_since).count(),
             mysql_error(c.m));
  // A ping that failed well inside the time-out means this connection is gone and another may be
  // tried; one that took about the whole time-out means the server is not answering.
  return FailedAtOnce(opts, now) ? Health::Closed : Health::Unanswered;
}

bool FailedAtOnce(const PoolOptions& opts, std::chrono::steady_clock::time_point started) {
  // Quick means under half the shorter of the read and write time-outs: with 10 s and 6 s, a
  // failure within 3 s counts as at once.
  return std::chrono::steady_clock::now() - started <
         std::min(opts.read_timeout, opts.write_timeout) / 2;
}
}  // namespace opsdesk::platform::mysql
