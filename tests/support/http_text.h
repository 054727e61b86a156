#pragma once
// Small helpers the HTTP-facing tests share: form encoding and a port nothing listens on.
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace opsdesk::testing {

// Percent-encodes everything but unreserved characters (tokens are Base64: '+', '/', '=' escaped).
std::string UrlEncode(std::string_view s);

// An application/x-www-form-urlencoded body of the fields, in order.
std::string FormBody(const std::vector<std::pair<std::string, std::string>>& fields);

// A loopback port on which nothing listens: bound once, then released.
std::string ClosedPort();

}  // namespace opsdesk::testing
