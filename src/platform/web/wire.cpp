#include <boost/beast/http/status.hpp>
#include <charconv>
#include <limits>

#include "platform/web/internal.h"

namespace opsdesk::platform::web {

namespace {

// Fields whose value the server decides (length, framing, the connection's end).
bool SetByServer(std::string_view name) {
  return EqualsIgnoreCase(name, "Content-Length") || EqualsIgnoreCase(name, "Transfer-Encoding") ||
         EqualsIgnoreCase(name, "Connection");
}

// The library refuses (throws for) a field whose name or value, with its separator, does not fit
// in 16 bits.
constexpr size_t kFieldMax = std::numeric_limits<uint16_t>::max() - 2;

void AppendUnsigned(std::string& out, uint64_t n) {
  char digits[20];
  auto [end, ec] = std::to_chars(digits, digits + sizeof digits, n);
  (void)ec;  // 20 digits hold every 64-bit number
  out.append(digits, end);
}

}  // namespace

std::optional<std::string> PlainHead(int status, const Fields& headers, bool default_type,
                                     std::optional<uint64_t> content_length) {
  if (status < 100 || status > 999) return std::nullopt;
  const auto reason =
      boost::beast::http::obsolete_reason(static_cast<boost::beast::http::status>(status));
  size_t size = 13 + reason.size() + 2 + 64;
  for (const auto& [name, value] : headers) {
    if (SetByServer(name) || name.size() > kFieldMax || value.size() > kFieldMax) {
      return std::nullopt;
    }
    size += name.size() + value.size() + 4;
  }
  std::string out;
  out.reserve(size);
  out.append("HTTP/1.1 ");
  AppendUnsigned(out, static_cast<uint64_t>(status));
  out.push_back(' ');
  out.append(reason.data(), reason.size());
  out.append("\r\n");
  for (const auto& [name, value] : headers) {
    // The library's "set" of the default type replaces an empty Content-Type.
    if (default_type && EqualsIgnoreCase(name, "Content-Type")) continue;
    out.append(name);
    out.append(": ");
    out.append(TrimBlanks(value));
    out.append("\r\n");
  }
  if (default_type) out.append("Content-Type: text/plain; charset=utf-8\r\n");
  if (content_length) {
    out.append("Content-Length: ");
    AppendUnsigned(out, *content_length);
    out.append("\r\n");
  }
  return out;
}

}  // namespace opsdesk::platform::web
