#pragma once
// Small helpers the network-facing tests share: form encoding and free loopback ports.
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace opsdesk::testing {

// Percent-encodes everything but unreserved characters (tokens are Base64: '+', '/', '=' escaped).
std::string UrlEncode(std::string_view s);

// An application/x-www-form-urlencoded body of the fields, in order.
std::string FormBody(const std::vector<std::pair<std::string, std::string>>& fields);

// A loopback port that was free a moment ago: bound once, then released. A server started on it
// right away gets it; a client that connects to it finds nothing listening.
int FreePort();
std::string ClosedPort();  // FreePort() as text

}  // namespace opsdesk::testing
