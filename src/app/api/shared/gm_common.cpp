#include "app/api/shared/gm_common.h"

#include <mutex>
#include <set>
#include <utility>

#include "app/api/shared/list_page.h"
#include "library/base/base.h"
#include "library/mongo/gameinfo/gameinfo.h"
#include "platform/conv/conv.h"
#include "platform/time/time.h"

namespace opsdesk::app::api::shared {

namespace gameinfo = library::mongo::gameinfo;

std::optional<ServerInfo> FindServer(std::string_view server_id) {
  const int32_t id = platform::conv::ToInt32(server_id);
  auto found = gameinfo::ModelServer.FindOne("_id", library::mongo::Value(id));
  if (!found.found()) return std::nullopt;  // no match, or a failed query: both a failed lookup
  return DecodeRecord<ServerInfo>(*found.document());
}

std::string ServerLookupFailed(std::string_view request_id) {
  return std::string(kServerLookupFailed) + "，" + std::string(request_id);
}

platform::json::Value ObjectOfText(std::string_view text) {
  if (text.size() >= 2 && text.front() == '{' && text.back() == '}') {
    auto parsed = platform::json::Parse(text);
    if (parsed.ok && parsed.value.is_object()) return std::move(parsed.value);
  }
  return platform::json::Value::object();
}

platform::json::Value ObjectOfValue(const platform::json::Value& value) {
  if (value.is_object()) return value;
  if (value.is_string()) return ObjectOfText(value.get_ref<const std::string&>());
  return platform::json::Value::object();
}

std::string MemberText(const platform::json::Value& object, const char* key) {
  auto it = object.find(key);
  if (it == object.end()) return {};
  return platform::conv::ToText(*it);
}

std::string Operator(platform::web::Request& request) {
  return library::base::GetUser(request).Username;
}

int64_t StampNow() { return platform::time::NowSec(); }

std::optional<std::string> SenderFailure(int32_t result, std::string_view own_failure) {
  if (result == 0) return std::nullopt;
  if (result == library::netutil::GmcmdResolveFailed) return std::string(kResolveFailed);
  if (result == library::netutil::GmcmdOpenFailed) return std::string(kOpenFailed);
  return std::string(own_failure);
}

library::netutil::Gmcmd CommandFor(const ServerInfo& server, std::string cmd, std::string user_id,
                                   std::string args) {
  library::netutil::Gmcmd c;
  c.ServerIp = server.GMIp;
  c.ServerPort = server.GMPort;
  c.Cmd = std::move(cmd);
  c.UserId = std::move(user_id);
  c.Args = std::move(args);
  return c;
}

namespace {
std::mutex g_claims_mu;
std::set<std::string> g_claims;
}  // namespace

std::optional<SendClaim> SendClaim::Take(std::string key) {
  std::lock_guard lock(g_claims_mu);
  if (!g_claims.insert(key).second) return std::nullopt;
  return SendClaim(std::move(key));
}

SendClaim::SendClaim(SendClaim&& other) noexcept
    : key_(std::move(other.key_)), held_(std::exchange(other.held_, false)) {}

SendClaim::~SendClaim() {
  if (!held_) return;
  std::lock_guard lock(g_claims_mu);
  g_claims.erase(key_);
}

}  // namespace opsdesk::app::api::shared
