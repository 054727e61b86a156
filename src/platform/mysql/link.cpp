/*
 * Reads a database link of the form user:pass@tcp(host:port)/schema?key=value&... into a Link,
 * together with the duration text used by its "timeout" option. ParseLink checks that option with
 * ParseDuration while parsing, so a link it returns never carries a timeout that Connect would
 * have to skip.
 */
#include <chrono>
#include <string>
#include <string_view>

#include "platform/mysql/connection.h"
#include "platform/mysql/mysql.h"

namespace opsdesk::platform::mysql {

Result<std::chrono::milliseconds> ParseDuration(std::string_view text) {
  size_t i = 0;
  int64_t n = 0;
  while (i < text.size() && text[i] >= '0' && text[i] <= '9') {
    // Checked before each digit: n stays at most 1000000009, so even times 60000 it fits in int64;
    // leading zeros aside, an eleventh digit fails.
    if (n > 100000000) return Error{"duration too large"};
    n = n * 10 + (text[i++] - '0');
  }
  // Text without a leading digit is rejected: "", "ms" and "-5s" all fail.
  if (i == 0) return Error{"bad duration"};
  std::string_view unit = text.substr(i);
  if (unit == "ms") return std::chrono::milliseconds(n);
  // A bare number counts seconds: "30" gives 30000 ms.
  if (unit == "s" || unit.empty()) return std::chrono::milliseconds(n * 1000);
  if (unit == "m") return std::chrono::milliseconds(n * 60000);
  return Error{"bad duration unit"};
}

Result<Link> ParseLink(std::string_view text) {
  auto fail = [](std::string why) { return Error{"database.link: " + why}; };
  Link link;
  if (text.starts_with("mysql:")) text.remove_prefix(6);
  size_t tcp = text.find("@tcp(");
  if (tcp == std::string_view::npos) return fail("expected user:pass@tcp(host:port)/schema");
  std::string_view cred = text.substr(0, tcp);
  // Credentials split at the first colon, so a password may itself contain colons; with no colon
  // the whole part is the user and the password stays empty.
  size_t colon = cred.find(':');
  link.user = std::string(cred.substr(0, colon));
  if (colon != std::string_view::npos) link.password = std::string(cred.substr(colon + 1));
  std::string_view rest = text.substr(tcp + 5);
  size_t close = rest.find(')');
  if (close == std::string_view::npos) return fail("missing ')' after the address");
  std::string_view addr = rest.substr(0, close);
  // The last colon separates the port; with none, the whole address is the host and the port stays
  // as Link sets it.
  size_t pc = addr.rfind(':');
  if (pc != std::string_view::npos) {
    link.host = std::string(addr.substr(0, pc));
    std::string_view port = addr.substr(pc + 1);
    int p = 0;
    for (char c : port) {
      // p > 65535 is checked before each further digit, so a long run of digits cannot overflow
      // int; an empty port leaves p at 0 and fails below.
      if (c < '0' || c > '9' || p > 65535) return fail("bad port");
      p = p * 10 + (c - '0');
    }
    if (p <= 0 || p > 65535) return fail("bad port");
    link.port = p;
  } else if (!addr.empty()) {
    link.host = std::string(addr);
  }
  // An empty address, as in "tcp()", means 127.0.0.1.
  if (link.host.empty()) link.host = "127.0.0.1";
  rest = rest.substr(close + 1);
  if (!rest.starts_with("/")) return fail("missing '/schema'");
  rest.remove_prefix(1);
  size_t q = rest.find('?');
  // The schema runs to the first '?' and may be empty.
  link.schema = std::string(rest.substr(0, q));
  if (q != std::string_view::npos) {
    std::string_view opts = rest.substr(q + 1);
    while (!opts.empty()) {
      size_t amp = opts.find('&');
      std::string_view kv = opts.substr(0, amp);
      size_t eq = kv.find('=');
      // Empty pieces from "&&" or a trailing '&' are skipped, a key without '=' gets an empty
      // value, and a repeated key keeps its last value.
      if (!kv.empty()) {
        link.options[std::string(kv.substr(0, eq))] =
            eq == std::string_view::npos ? "" : std::string(kv.substr(eq + 1));
      }
      if (amp == std::string_view::npos) break;
      opts.remove_prefix(amp + 1);
    }
  }
  if (auto it = link.options.find("timeout"); it != link.options.end()) {
    if (!ParseDuration(it->second)) return fail("bad timeout option");
  }
  return link;
}
}  // namespace opsdesk::platform::mysql
