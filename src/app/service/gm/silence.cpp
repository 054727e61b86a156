/*
 * Sends a chat ban with Creatcdk and logs it when the send reached the game server. SetSilence
 * first finds the server by register number. SendChatBan takes a server record the caller already
 * holds.
 */
#include "app/service/gm/silence.h"

#include "app/service/shared/record_list.h"
#include "platform/conv/conv.h"
#include "platform/time/time.h"

namespace opsdesk::app::service::gm {

using library::mongo::gm::SilenceLog;
using platform::json::Value;
using platform::mongo::Document;
using platform::mongo::ObjectId;

int32_t SendChatBan(const Context& ctx, const ServerInfo& server, const ChatBan& ban) {
  const std::string args = ban.player + " " + ban.type;
  library::netutil::Gmcmd command = CommandFor(ctx, server, kSilence, std::string(), args);
  PrintCommand(command);
  const int32_t result = command.Creatcdk();
  // A send that did not reach the server returns its result without a log.
  if (!Reached(result)) return result;

  SilenceLog log;
  log.Id = ObjectId::Generate();
  // The log names the server by the caller's ban.server text, not by the record's ServerId.
  log.ServerId = ban.server;
  log.ServerName = server.Name;
  // Player and type go into the line as text but are stored in the log as integers through ToInt.
  log.Uid = platform::conv::ToInt(ban.player);
  log.Stype = platform::conv::ToInt(ban.type);
  log.Cmd = kSilence;
  log.UpdateUser = ban.operator_name;
  log.UpdateTime = StampNow(ctx);
  LogSent(ctx.gm.ModelSilence, log, command, std::string(kSilence) + " " + args);
  return result;
}

SendOutcome SetSilence(const Context& ctx, const ChatBan& ban) {
  auto server = FindServer(ctx.game.ModelServer, ban.server);
  if (!server) return SendOutcome::Missing();
  return SendOutcome::Done(SendChatBan(ctx, *server, ban));
}

}  // namespace opsdesk::app::service::gm
