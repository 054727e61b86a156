#include "app/service/gm/gm_common.h"

#include <mutex>
#include <set>
#include <utility>

#include "app/service/shared/record_list.h"
#include "platform/conv/conv.h"
#include "platform/log/log.h"
#include "platform/time/time.h"

namespace opsdesk::app::service::gm {

std::optional<ServerInfo> FindServer(const library::mongo::Mgo& servers,
                                     std::string_view server_id) {
  const int32_t id = platform::conv::ToInt32(server_id);
  auto found = servers.FindOne("_id", library::mongo::Value(id));
  if (!found.found()) return std::nullopt;  // no match, or a failed query: both a failed lookup
  return shared::DecodeRecord<ServerInfo>(*found.document());
}

std::optional<ServerInfo> FindServerByGameId(const library::mongo::Mgo& servers,
                                             std::string_view server_id) {
  auto found = servers.FindOne("server_id", library::mongo::Value(server_id));
  if (!found.found()) return std::nullopt;
  return shared::DecodeRecord<ServerInfo>(*found.document());
}

std::string ServerLookupFailed(std::string_view request_id) {
  return std::string(kServerLookupFailed) + "，" + std::string(request_id);
}

int64_t StampNow() { return platform::time::NowSec(); }

Status StateUpdated(const Result<library::mongo::UpdateResult>& update) {
  if (!update) return Status::Fail("操作失败");
  return Ok();
}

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

bool Reached(int32_t result) {
  return result != library::netutil::GmcmdResolveFailed &&
         result != library::netutil::GmcmdOpenFailed;
}

void PrintCommand(const library::netutil::Gmcmd& command) {
  platform::log::PrintLine("{" + command.ServerIp + " " + command.ServerPort + " " + command.Cmd +
                           " " + command.UserId + " " + command.Args + "}");
}

void ReportUnlogged(const library::mongo::Mgo& logs, const library::netutil::Gmcmd& command,
                    std::string_view line, std::string_view error) {
  platform::log::Error("{}: the command \"{}\" went to {}:{} but its log was not stored: {}",
                       logs.collection(), line, command.ServerIp, command.ServerPort, error);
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

}  // namespace opsdesk::app::service::gm
