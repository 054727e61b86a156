/*
 * Reads the local test servers' addresses once per process from a key=value file, and hands out
 * names and Redis database numbers that concurrent tests do not share. services() loads lazily
 * through a function-local static: the first caller reads OPSDESK_SERVICES_ENV, or
 * var/services.env under the repository root, and later callers share the result. A missing file,
 * a missing key or an unreachable Redis aborts the process with a message on stderr rather than
 * returning an error.
 */
#include "support/services.h"

#include <unistd.h>

#include <atomic>
#include <cstdlib>
#include <fstream>
#include <iostream>
#include <map>
#include <random>

#include "platform/redis/redis.h"

namespace opsdesk::testing {

namespace {

std::map<std::string, std::string> ReadEnvFile(const std::string& path) {
  std::map<std::string, std::string> out;
  std::ifstream in(path);
  if (!in) {
    std::cerr << "test services: cannot read " << path << " (run scripts/services start)\n";
    std::abort();
  }
  std::string line;
  while (std::getline(in, line)) {
    auto eq = line.find('=');
    // Lines without '=' and lines starting with '#' are skipped. A key repeated later overwrites
    // the earlier value. The value keeps everything after the first '=', so "A=b=c" gives key A
    // and value "b=c".
    if (eq == std::string::npos || line.empty() || line[0] == '#') continue;
    out[line.substr(0, eq)] = line.substr(eq + 1);
  }
  return out;
}

Services Load() {
  const char* env = std::getenv("OPSDESK_SERVICES_ENV");
  std::string path = env ? env : RepoRoot() + "/var/services.env";
  auto kv = ReadEnvFile(path);
  auto need = [&](const char* key) {
    auto it = kv.find(key);
    if (it == kv.end()) {
      std::cerr << "test services: " << key << " missing in " << path << "\n";
      std::abort();
    }
    return it->second;
  };
  Services s;
  s.mysql_host = need("OPSDESK_MYSQL_HOST");
  // A port that is not a number makes std::stoi throw.
  s.mysql_port = std::stoi(need("OPSDESK_MYSQL_PORT"));
  s.mysql_user = need("OPSDESK_MYSQL_USER");
  s.mysql_password = need("OPSDESK_MYSQL_PASSWORD");
  s.redis_host = need("OPSDESK_REDIS_HOST");
  s.redis_port = std::stoi(need("OPSDESK_REDIS_PORT"));
  s.mongo_uri = need("OPSDESK_MONGO_URI");
  return s;
}

}  // namespace

const Services& services() {
  static const Services s = Load();
  return s;
}

std::string UniqueName(const std::string& prefix) {
  static std::atomic<int> counter{0};
  // The salt is drawn once per process. Together with the pid and the counter it keeps names apart
  // across runs, e.g. UniqueName("ferret") gives ferret_<pid>_0_<salt mod 100000>.
  static const unsigned salt = std::random_device{}();
  return prefix + "_" + std::to_string(::getpid()) + "_" + std::to_string(counter++) + "_" +
         std::to_string(salt % 100000);
}

int UniqueRedisDb() {
  platform::redis::Options o;
  o.host = services().redis_host;
  o.port = services().redis_port;
  platform::redis::Client redis(o);
  auto next = redis.Command({"INCR", "opsdesk-tests:next-db"});
  if (!next.ok()) {
    std::cerr << "test services: Redis at " << o.host << ":" << o.port << " does not answer\n";
    std::abort();
  }
  // The first INCR returns 1 and gives database 17, the 999th gives 1015, the 1000th gives 16, and
  // the 1001st gives 17 again.
  return static_cast<int>(next->integer % 1000) + 16;
}

// OPSDESK_SOURCE_DIR expands to the value given at build time.
std::string RepoRoot() { return OPSDESK_SOURCE_DIR; }

}  // namespace opsdesk::testing
