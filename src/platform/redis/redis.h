#pragma once
// A small Redis client: a bounded pool of connections, argv commands only (no command text is ever
// formatted from values), connect and command timeouts. hiredis stays inside redis.cpp.
#include <chrono>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/core/result.h"

namespace opsdesk::platform {
class PeerGate;
}

namespace opsdesk::platform::redis {

struct Options {
  std::string host = "127.0.0.1";
  int port = 6379;
  int db = 0;
  std::string password;  // empty: no AUTH
  std::chrono::milliseconds connect_timeout{2000};
  std::chrono::milliseconds command_timeout{2000};
  std::size_t pool_size = 8;                    // connections at most, idle or borrowed
  std::chrono::milliseconds borrow_wait{2000};  // how long a caller waits for a free connection
};

// Parses the "[redis] default" setting "host:port,db[,password]" (db and password optional; the
// port is the text after the last colon of the first field, so "::1:6379" works).
Result<Options> ParseSetting(std::string_view setting);

// One reply, flattened: nil, text (bulk or status), integer, or an array of those.
struct Reply {
  enum class Kind { Nil, Text, Integer, Array };
  Kind kind = Kind::Nil;
  std::string text;
  int64_t integer = 0;
  std::vector<Reply> elements;
};

class Client {
 public:
  explicit Client(Options options);
  ~Client();
  Client(const Client&) = delete;
  Client& operator=(const Client&) = delete;

  // Sends one command as separate arguments. A Redis error reply is an error value.
  Result<Reply> Command(const std::vector<std::string>& argv);

  Result<std::optional<std::string>> Get(std::string_view key);  // nullopt: no such key
  Status SetEx(std::string_view key, int64_t seconds, std::string_view value);
  Result<int64_t> Del(std::string_view key);  // number of keys removed
  Result<std::vector<std::string>> LRange(std::string_view key, int64_t start, int64_t stop);
  // The values of the keys in one round trip, in the order of the keys; nullopt for a key that
  // does not exist or holds no string. No keys: no command, an empty list.
  Result<std::vector<std::optional<std::string>>> MGet(const std::vector<std::string>& keys);

  const Options& options() const;
  // Bounds the handlers that wait on this server at once; start-up sets its limits.
  PeerGate& Gate() const;

 private:
  struct Pool;
  std::unique_ptr<Pool> pool_;
};

}  // namespace opsdesk::platform::redis
