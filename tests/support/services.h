#pragma once
// Where the local test servers are (var/services.env, written by scripts/services start).
// A test that needs a server fails loudly when the file is missing; it never skips.
#include <string>

namespace opsdesk::testing {

struct Services {
  std::string mysql_host;
  int mysql_port = 0;
  std::string mysql_user;
  std::string mysql_password;
  std::string redis_host;
  int redis_port = 0;
  std::string mongo_uri;
};

const Services& services();

// A name no other test run uses at the same time: prefix + pid + counter + random suffix.
std::string UniqueName(const std::string& prefix);

// A Redis database no other test of the running suites uses at the same time (16 to 1015):
// handed out in turn by a counter in database 0, so concurrent tests never share one and a
// FLUSHDB of one never empties another's.
int UniqueRedisDb();

// The repository root, fixed when the tests are built: fixtures are found from any working
// directory.
std::string RepoRoot();

}  // namespace opsdesk::testing
