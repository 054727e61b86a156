/*
 * Turns the configuration into what the server needs at start. Init loads the source, applies the
 * log level and reads [server] through ServerOptionsFrom. It then sizes the peer gates from the
 * worker count and opens the Redis client and MySQL pool when their settings are present. Each
 * setting falls back to its compiled default and is checked as it is read, and the first bad one
 * ends start-up with a text naming its key. The file watch starts only after every step succeeded,
 * so a failed start leaves no watch running.
 */
#include "boot/boot.h"

#include <algorithm>
#include <charconv>
#include <memory>

#include "platform/core/peer_gate.h"
#include "platform/log/log.h"
#include "platform/mysql/mysql.h"
#include "platform/redis/redis.h"
#include "platform/template/renderer.h"

namespace opsdesk::boot {

namespace log = platform::log;
namespace web = platform::web;
using R = Result<web::ServerOptions>;
using Out = Result<Started>;

R ServerOptionsFrom(const platform::config::Snapshot& config) {
  web::ServerOptions o;
  // rfind takes the last colon so a bracketed IPv6 address keeps its own: "[::1]:8199" gives host
  // "::1" and port 8199.
  std::string address = config.String("server.address", "127.0.0.1:8199");
  auto colon = address.rfind(':');
  if (colon == std::string::npos)
    return R::Fail("server.address must be host:port, got \"" + address + "\"");
  std::string host = address.substr(0, colon);
  if (host.size() >= 2 && host.front() == '[' && host.back() == ']')
    host = host.substr(1, host.size() - 2);
  int port = 0;
  std::string_view digits(address.data() + colon + 1, address.size() - colon - 1);
  // from_chars must consume every character after the colon, so "80x", "+80" or an empty port
  // fail. Values from 0 to 65535 pass.
  auto [p, ec] = std::from_chars(digits.data(), digits.data() + digits.size(), port);
  if (ec != std::errc() || p != digits.data() + digits.size() || port < 0 || port > 65535)
    return R::Fail("server.address has a bad port: \"" + address + "\"");
  // An empty host, as in ":8080", listens on 0.0.0.0.
  o.address = host.empty() ? "0.0.0.0" : host;
  o.port = static_cast<uint16_t>(port);
  o.server_root = config.String("server.server-root", "public");

  // The option's current value is the default, so an absent key keeps the compiled one. Zero or
  // below is refused and leaves the option unchanged.
  auto positive = [&](const char* key, int64_t fallback, int64_t& out) -> bool {
    out = config.Int(key, fallback);
    return out > 0;
  };
  int64_t v = 0;
  // These reads assign in order, and body-budget must come before the unsigned, sign-in and
  // operator budgets that are checked against it.
  if (!positive("server.workers", o.workers, v)) return R::Fail("server.workers must be above 0");
  o.workers = static_cast<int>(v);
  if (!positive("server.io-threads", o.io_threads, v))
    return R::Fail("server.io-threads must be above 0");
  o.io_threads = static_cast<int>(v);
  if (!positive("server.max-queued", static_cast<int64_t>(o.max_queued), v))
    return R::Fail("server.max-queued must be above 0");
  o.max_queued = static_cast<size_t>(v);
  if (!positive("server.header-limit", static_cast<int64_t>(o.header_limit), v))
    return R::Fail("server.header-limit must be above 0");
  o.header_limit = static_cast<size_t>(v);
  if (!positive("server.body-limit", static_cast<int64_t>(o.body_limit), v))
    return R::Fail("server.body-limit must be above 0");
  o.body_limit = static_cast<size_t>(v);
  if (!positive("server.body-budget", static_cast<int64_t>(o.body_budget), v))
    return R::Fail("server.body-budget must be above 0");
  o.body_budget = static_cast<size_t>(v);
  if (!positive("server.spool-budget", static_cast<int64_t>(o.spool_budget), v))
    return R::Fail("server.spool-budget must be above 0");
  o.spool_budget = static_cast<size_t>(v);
  if (!positive("server.unsigned-body-limit", static_cast<int64_t>(o.untrusted_body_limit), v))
    return R::Fail("server.unsigned-body-limit must be above 0");
  o.untrusted_body_limit = static_cast<size_t>(v);
  // The default is capped at body-budget, so an unset key never trips the check below; a value
  // that is set must not exceed it.
  if (!positive("server.unsigned-body-budget",
                static_cast<int64_t>(std::min(o.untrusted_body_budget, o.body_budget)), v))
    return R::Fail("server.unsigned-body-budget must be above 0");
  if (static_cast<size_t>(v) > o.body_budget)
    return R::Fail("server.unsigned-body-budget must not be above server.body-budget");
  o.untrusted_body_budget = static_cast<size_t>(v);
  if (!positive("server.unsigned-body-rate", static_cast<int64_t>(o.untrusted_body_rate), v))
    return R::Fail("server.unsigned-body-rate must be above 0");
  o.untrusted_body_rate = static_cast<size_t>(v);
  if (!positive("server.signin-body-limit", static_cast<int64_t>(o.signin_body_limit), v))
    return R::Fail("server.signin-body-limit must be above 0");
  o.signin_body_limit = static_cast<size_t>(v);
  // The reserve comes off the budget: a sixteenth at most unless set.
  const size_t signin_reserve =
      std::max<size_t>(1, std::min<size_t>(4 * 1024 * 1024, o.body_budget / 16));
  if (!positive("server.signin-body-budget", static_cast<int64_t>(signin_reserve), v))
    return R::Fail("server.signin-body-budget must be above 0");
  // Strictly below: a sign-in budget equal to the whole body budget is refused as well.
  if (static_cast<size_t>(v) >= o.body_budget)
    return R::Fail("server.signin-body-budget must be below server.body-budget");
  o.signin_body_budget = static_cast<size_t>(v);
  if (!positive("server.operator-body-budget",
                static_cast<int64_t>(std::min(o.operator_body_budget, o.body_budget)), v))
    return R::Fail("server.operator-body-budget must be above 0");
  if (static_cast<size_t>(v) > o.body_budget)
    return R::Fail("server.operator-body-budget must not be above server.body-budget");
  o.operator_body_budget = static_cast<size_t>(v);
  if (!positive("server.field-limit", static_cast<int64_t>(o.field_limit), v))
    return R::Fail("server.field-limit must be above 0");
  o.field_limit = static_cast<size_t>(v);
  // Durations are whole milliseconds above 0, with the current value as default. A refused value
  // leaves the option as it was.
  auto ms = [&](const char* key, std::chrono::milliseconds& out) -> bool {
    int64_t n = config.Int(key, out.count());
    if (n <= 0) return false;
    out = std::chrono::milliseconds(n);
    return true;
  };
  // One operator's part of each shared thing, and what ordinary operators leave of it, in percent.
  int64_t share = config.Int("server.operator-share", o.holder_share);
  // A share of 0 and a reserve of 100 are refused; the share may be the whole 100.
  if (share < 1 || share > 100) return R::Fail("server.operator-share must be 1 to 100");
  o.holder_share = static_cast<unsigned>(share);
  const int64_t operator_reserve = config.Int("server.operator-reserve", o.holder_reserve);
  if (operator_reserve < 0 || operator_reserve > 99)
    return R::Fail("server.operator-reserve must be 0 to 99");
  o.holder_reserve = static_cast<unsigned>(operator_reserve);
  if (!ms("server.read-timeout", o.read_timeout))
    return R::Fail("server.read-timeout must be above 0");
  if (!ms("server.write-timeout", o.write_timeout))
    return R::Fail("server.write-timeout must be above 0");
  if (!ms("server.unsigned-body-time", o.untrusted_body_time))
    return R::Fail("server.unsigned-body-time must be above 0");
  if (!ms("server.idle-timeout", o.idle_timeout))
    return R::Fail("server.idle-timeout must be above 0");
  if (!ms("server.shutdown-grace", o.shutdown_grace))
    return R::Fail("server.shutdown-grace must be above 0");
  if (!ms("server.first-byte-timeout", o.first_byte_timeout))
    return R::Fail("server.first-byte-timeout must be above 0");
  const int64_t max_connections =
      config.Int("server.max-connections", static_cast<int64_t>(o.max_connections));
  // Zero is accepted here, unlike the counts above; only a negative value fails.
  if (max_connections < 0) return R::Fail("server.max-connections must not be below 0");
  o.max_connections = static_cast<size_t>(max_connections);
  const int64_t descriptor_reserve =
      config.Int("server.descriptor-reserve", static_cast<int64_t>(o.descriptor_reserve));
  if (descriptor_reserve < 0) return R::Fail("server.descriptor-reserve must not be below 0");
  o.descriptor_reserve = static_cast<size_t>(descriptor_reserve);
  return o;
}

Result<Started> Init(const std::optional<std::string>& config_path,
                     const std::string& program_dir) {
  log::Info("########service start...");
  // The search path already holds "config" beside the working and program directories.
  auto source = std::make_shared<platform::config::Source>();
  // Fails the start when the explicit file or the search path gives no readable configuration.
  OPSDESK_RETURN_IF_ERROR(source->Load(config_path, program_dir));
  auto config = source->Current();

  // An empty setting keeps the current level, and an unknown one fails the start. A valid level
  // applies to everything logged after this line.
  if (std::string level = config->String("logger.level"); !level.empty() && !log::SetLevel(level))
    return Out::Fail("logger.level must be debug, info, warn or error, got \"" + level + "\"");

  // Read before the server options, with 100 lines a second when the key is absent.
  const int64_t unsigned_lines = config->Int("logger.unsigned-lines", 100);
  if (unsigned_lines <= 0) return Out::Fail("logger.unsigned-lines must be above 0");

  auto options = ServerOptionsFrom(*config);
  OPSDESK_RETURN_IF_ERROR(options);
  Started started;
  started.unsigned_lines = static_cast<size_t>(unsigned_lines);
  started.server = std::move(*options);

  // Handlers that may wait on one kind of peer at once (GM link, MySQL, MongoDB, Redis): when one
  // stalls, the others keep their workers. One operator holds at most its share of each gate, and
  // ordinary operators together leave the reserve to the administrator and to sign-ins.
  platform::GateLimits& gates = started.gates;
  // The default is half the workers and at least 1: 8 workers give 4, and 1 worker gives 0, raised
  // to 1.
  int64_t peer_limit = config->Int("server.peer-limit", std::max(1, started.server.workers / 2));
  if (peer_limit <= 0) return Out::Fail("server.peer-limit must be above 0");
  // A wait of 0 is accepted, and only a negative one fails.
  int64_t peer_wait = config->Int("server.peer-wait", gates.wait.count());
  if (peer_wait < 0) return Out::Fail("server.peer-wait must not be below 0");
  gates.handlers = static_cast<size_t>(peer_limit);
  gates.wait = std::chrono::milliseconds(peer_wait);
  // The per-holder limits come from the handler count with the share and reserve already checked
  // in ServerOptionsFrom.
  gates.holders = platform::SharesOf(gates.handlers, started.server.holder_share,
                                     started.server.holder_reserve);

  // Without a setting the client stays null; a setting that does not parse fails the start.
  if (std::string setting = config->String("redis.default"); !setting.empty()) {
    auto parsed = platform::redis::ParseSetting(setting);
    OPSDESK_RETURN_IF_ERROR(parsed);
    started.redis = std::make_shared<platform::redis::Client>(*parsed);
  }

  if (std::string link_text = config->String("database.link"); !link_text.empty()) {
    auto link = platform::mysql::ParseLink(link_text);
    OPSDESK_RETURN_IF_ERROR(link);  // the parser never echoes the password
    platform::mysql::PoolOptions pool;
    int64_t size = config->Int("database.pool-size", static_cast<int64_t>(pool.max_open));
    if (size <= 0) return Out::Fail("database.pool-size must be above 0");
    pool.max_open = static_cast<size_t>(size);
    // Each pool duration is read with the pool's own default and must be above 0, in whole
    // milliseconds.
    for (auto [key, out] : {std::pair{"database.connect-timeout", &pool.connect_timeout},
                            std::pair{"database.read-timeout", &pool.read_timeout},
                            std::pair{"database.write-timeout", &pool.write_timeout},
                            std::pair{"database.idle-check", &pool.idle_check}}) {
      int64_t n = config->Int(key, out->count());
      if (n <= 0) return Out::Fail(std::string(key) + " must be above 0");
      *out = std::chrono::milliseconds(n);
    }
    // Reached only when the link parsed and every pool setting passed.
    started.mysql = platform::mysql::Db::Open(*link, pool);
  }

  // Watching starts last, after every setting has passed, and the source then moves into Started.
  source->Watch();
  started.config = std::move(source);
  log::Info("########service finish.");
  return started;
}

}  // namespace opsdesk::boot
