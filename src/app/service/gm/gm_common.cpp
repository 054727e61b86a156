/*
 * Implements the steps every GM send shares: finding a server record by _id or by the game's
 * server id, stamping logs by the context clock, turning sender results into messages, building
 * commands, and the state bookkeeping of a stored log. A send marks its log with kSendStarted
 * before the command goes out (MarkSending) and removes the mark with the final state
 * (StoreSendState through SetLogState, retried). SendClaim holds a key in the shared HeldKeys set,
 * under its mutex, for as long as the claim lives.
 */
#include "app/service/gm/gm_common.h"

#include <chrono>
#include <mutex>
#include <set>
#include <thread>
#include <utility>

#include "app/service/shared/record_list.h"
#include "platform/conv/conv.h"
#include "platform/log/log.h"
#include "platform/time/time.h"

namespace opsdesk::app::service::gm {

namespace {

// A failed query passes through unchanged; a decode failure is reported and returned as the error.
Result<ServerInfo> DecodedServer(const Result<library::mongo::Document>& found) {
  OPSDESK_RETURN_IF_ERROR(found);
  auto server = library::mongo::util::FromDocument<ServerInfo>(*found);
  if (!server) shared::ReportDecodeError(server.error());
  return server;
}

}  // namespace

Result<ServerInfo> FindServer(const library::mongo::Mgo& servers, std::string_view server_id) {
  const int32_t id = platform::conv::ToInt32(server_id);
  return DecodedServer(servers.FindOne("_id", library::mongo::Value(id)));
}

Result<ServerInfo> FindServerByGameId(const library::mongo::Mgo& servers,
                                      std::string_view server_id) {
  // Unlike FindServer, the id is matched as text, with no conversion.
  return DecodedServer(servers.FindOne("server_id", library::mongo::Value(server_id)));
}

std::string ServerLookupFailed(std::string_view request_id) {
  // A request id "12" gives the message followed by "，12".
  return std::string(kServerLookupFailed) + "，" + std::string(request_id);
}

int64_t StampNow(const Context& ctx) { return platform::time::NowSec(*ctx.clock); }

Status StateUpdated(const Result<library::mongo::UpdateResult>& update) {
  // Only a failed update fails; one that matched no log passes.
  if (!update) return Status::Fail("操作失败");
  return Ok();
}

std::optional<std::string> SenderFailure(int32_t result, std::string_view own_failure) {
  // 0 is checked first; a result such as 5 that is neither connection failure gives own_failure.
  if (result == 0) return std::nullopt;
  if (result == library::netutil::GmcmdResolveFailed) return std::string(kResolveFailed);
  if (result == library::netutil::GmcmdOpenFailed) return std::string(kOpenFailed);
  return std::string(own_failure);
}

library::netutil::Gmcmd CommandFor(const Context& ctx, const ServerInfo& server, std::string cmd,
                                   std::string user_id, std::string args) {
  library::netutil::Gmcmd c;
  // The link stays owned by the context; the command only borrows it.
  c.Link = ctx.gm_link.get();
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

Result<library::mongo::UpdateResult> SetLogState(const library::mongo::Mgo& logs,
                                                 std::string_view id, int64_t state) {
  using library::mongo::Document;
  using library::mongo::Value;
  // Setting the state and removing the mark in one update makes both change together; no upsert,
  // so an unknown id matches nothing.
  auto r = logs.Update(Document{{"_id", library::mongo::ObjectId::FromHex(id)}},
                       Document{{"$set", Document{{"state", Value::Int(state)}}},
                                {"$unset", Document{{kSendStarted, ""}}}},
                       false, library::mongo::Report::Silent);
  platform::log::PrintLine(library::mongo::Mgo::FormatUpdateResult(r));
  if (!r.ok()) platform::log::PrintLine(r.error());
  return r;
}

bool MarkSending(const Context& ctx, const library::mongo::Mgo& logs,
                 const platform::mongo::ObjectId& id) {
  using library::mongo::Document;
  using library::mongo::Value;
  auto r = logs.Update(Document{{"_id", id}},
                       Document{{"$set", Document{{kSendStarted, Value::Int(StampNow(ctx))}}}},
                       false, library::mongo::Report::Silent);
  // Exactly one matched log counts as marked; a match of 0 logs "no such log" and stops the send.
  if (r.ok() && r->matched == 1) return true;
  platform::log::Error(
      "{}: log {} could not be marked as being sent, so its command was not sent: {}",
      logs.collection(), id.Hex(), r.ok() ? "no such log" : r.error());
  return false;
}

void StoreSendState(const library::mongo::Mgo& logs, std::string_view id, int64_t state,
                    const library::netutil::Gmcmd& command) {
  constexpr int kTries = 3;
  std::string error;
  for (int i = 0; i < kTries; ++i) {
    // The three tries wait 0, then 100 ms, then 200 ms before writing.
    if (i > 0) std::this_thread::sleep_for(std::chrono::milliseconds(100 * i));
    auto r = SetLogState(logs, id, state);
    if (r.ok()) return;
    error = r.error();
  }
  platform::log::Error(
      "{}: the state {} of log {} was not stored after the command {} went to {}:{}; the log stays "
      "marked as being sent and is not sent again before its state is set: {}",
      logs.collection(), state, id, command.Cmd, command.ServerIp, command.ServerPort, error);
}

std::optional<SendClaim> SendClaim::Take(HeldKeys& held, std::string key) {
  std::lock_guard lock(held.mu);
  // The check and the insert happen under one lock, so of two requests with the same key only one
  // gets a claim.
  if (!held.keys.insert(key).second) return std::nullopt;
  return SendClaim(held, std::move(key));
}

SendClaim::SendClaim(SendClaim&& other) noexcept
    : held_by_(other.held_by_),
      key_(std::move(other.key_)),
      held_(std::exchange(other.held_, false)) {}

SendClaim::~SendClaim() {
  // A moved-from claim releases nothing.
  if (!held_) return;
  std::lock_guard lock(held_by_->mu);
  held_by_->keys.erase(key_);
}

}  // namespace opsdesk::app::service::gm
