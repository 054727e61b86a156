/*
 * Saves mail as send-mail logs and sends them later by id, in two separate calls. SaveMailLogs
 * writes one log in state saved for each "#" piece of the player ids and returns the new ids.
 * SendMails takes such ids and passes each one to SendStoredLog, which reads the log and its
 * server; mail to players goes out with SendGM and mail to all with SendGMAll. MailArgs builds the
 * argument text the send uses. UpdateMailState sets a log's state directly.
 */
#include "app/service/gm/mail.h"

#include <optional>
#include <utility>

#include "app/service/gm/gm_common.h"
#include "app/service/shared/record_list.h"
#include "platform/conv/conv.h"
#include "platform/time/time.h"

namespace opsdesk::app::service::gm {

using library::mongo::gm::SendMailLog;
using platform::json::Value;
using platform::mongo::Document;
using platform::mongo::ObjectId;

std::vector<std::string> SplitUserIds(std::string_view userid) {
  return platform::conv::Split(userid, '#');
}

std::string MailArgs(std::string_view param, std::string_view title, std::string_view content) {
  std::string out;
  // The extra 4 is for the two "@#" separators. For example, param "a", title "T" and content "hi"
  // give "a@#T@#hi", which is 8 characters.
  out.reserve(param.size() + title.size() + content.size() + 4);
  out.append(param).append("@#").append(title).append("@#").append(content);
  return out;
}

Result<Value> SaveMailLogs(const Context& ctx, const MailDraft& draft, const ServerInfo& server) {
  const bool to_players = draft.cmd == kToPlayers;
  Value ids = Value::array();
  for (const auto& piece : SplitUserIds(draft.userid)) {
    SendMailLog log;
    log.Id = ObjectId::Generate();
    // A cmd other than mail to players stores no player id, but it still writes one log per piece.
    // So userid "a#b" with mail to all gives two logs.
    log.UserId = to_players ? piece : std::string();
    log.ServerId = draft.serverid;
    log.ServerName = server.Name;
    log.Param = draft.param;
    log.Title = draft.title;
    log.Content = draft.content;
    log.Cmd = draft.cmd;
    log.GMIp = server.GMIp;
    log.GMPort = server.GMPort;
    log.UpdateUser = draft.operator_name;
    log.UpdateTime = StampNow(ctx);
    log.State = kStateSaved;
    // A log the store did not take must not be reported as saved; the logs saved before it stay
    // and show in the list.
    if (!ctx.gm.ModelSendMailLog.InsertRecord(log)) return Result<Value>::Fail("保存失败");
    Value entry = Value::object();
    entry["id"] = log.Id.Hex();
    // Each id is inserted at the front, so the newest comes first. For example, pieces "a#b" give
    // [{id of b}, {id of a}].
    ids.insert(ids.begin(), std::move(entry));
  }
  return ids;
}

Status UpdateMailState(const Context& ctx, std::string_view id, int64_t state) {
  return StateUpdated(SetLogState(ctx.gm.ModelSendMailLog, id, state));
}

namespace {

// One saved log sent to its server: mail to one player with SendGM, mail to all with SendGMAll.
Status SendOne(const Context& ctx, const std::string& id) {
  return SendStoredLog<SendMailLog>(
      ctx, ctx.gm.ModelSendMailLog, ctx.game.ModelServer, id,
      [&ctx](const SendMailLog& log, const ServerInfo& server) -> std::optional<StoredCommand> {
        const bool to_players = log.Cmd == kToPlayers;
        // A log whose cmd is neither mail command gives no command to send.
        if (!to_players && log.Cmd != kToAll) return std::nullopt;
        return StoredCommand{
            CommandFor(ctx, server, log.Cmd, to_players ? log.UserId : std::string(),
                       MailArgs(log.Param, log.Title, log.Content)),
            to_players ? &library::netutil::Gmcmd::SendGM : &library::netutil::Gmcmd::SendGMAll};
      });
}

}  // namespace

Status SendMails(const Context& ctx, const std::vector<std::string>& ids) {
  for (const auto& id : ids) {
    // The loop stops at the first failing id. Ids before it have already been sent, and ids after
    // it are not tried.
    if (Status st = SendOne(ctx, id); !st) return st;
  }
  return Ok();
}

}  // namespace opsdesk::app::service::gm
