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

// The repository root, fixed when the tests are built: fixtures are found from any working
// directory.
std::string RepoRoot();

}  // namespace opsdesk::testing
