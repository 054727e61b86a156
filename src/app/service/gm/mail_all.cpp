#include "app/service/gm/mail_all.h"

#include <utility>

#include "app/service/gm/gm_common.h"
#include "app/service/gm/mail.h"
#include "app/service/shared/record_list.h"
#include "platform/log/log.h"

namespace opsdesk::app::service::gm {

using library::mongo::gm::SendMailLog;
using platform::json::Value;
using platform::mongo::Document;
using platform::mongo::ObjectId;

namespace {

// One mail to all, as the claim knows it: the server's number (so "010" and "8" are one server),
// then the title and the content, each length told so no two mails share a key.
std::string MailAllKey(const ServerInfo& server, const MailAllDraft& draft) {
  return std::string(kToAll) + ":" + std::to_string(server.Id) + ":" +
         std::to_string(draft.title.size()) + ":" + draft.title + draft.content;
}

}  // namespace

Result<Status> SendMailToAll(const Context& ctx, const MailAllDraft& draft,
                             const ServerInfo& server) {
  // The same mail sent twice reaches every player twice; a second request waits for the first.
  auto claim = SendClaim::Take(ctx.send_claims, MailAllKey(server, draft));
  if (!claim) return Result<Status>::Fail(std::string(kBeingSent));

  const int32_t result = CommandFor(ctx, server, kToAll, std::string(),
                                    MailArgs(draft.param, draft.title, draft.content))
                             .SendGMAll();
  auto failure = SenderFailure(result, kSendFailed);
  if (result == library::netutil::GmcmdResolveFailed ||
      result == library::netutil::GmcmdOpenFailed) {
    return Status::Fail(*failure);  // nothing reached the server: nothing to log
  }

  // The state stays 0 whatever the game server answered: it says nothing about the outcome.
  SendMailLog log;
  log.Id = ObjectId::Generate();
  log.ServerId = draft.serverid;
  log.ServerName = server.Name;
  log.Param = draft.param;
  log.Title = draft.title;
  log.Content = draft.content;
  log.Cmd = kToAll;
  log.GMIp = server.GMIp;
  log.GMPort = server.GMPort;
  log.UpdateUser = draft.operator_name;
  log.UpdateTime = StampNow(ctx);
  log.State = 0;
  auto inserted = ctx.gm.ModelSendMailLog.InsertRecord(log);
  platform::log::PrintLine(draft.serverid + " " + server.Name + " " + server.GMIp + " " +
                           server.GMPort + " " + draft.param + " " + draft.title + " " +
                           draft.content + " " + kToAll + " " + draft.operator_name + " " +
                           std::to_string(StampNow(ctx)));
  if (inserted) platform::log::PrintLine("insertOne.InsertedID============== " + log.Id.Hex());

  if (failure) return Status::Fail(*failure);
  // The players have the mail: the operator must not send it again, but learns that the list
  // will not show it.
  if (!inserted) return Status::Fail(kSentNotLogged);
  return Ok();
}

}  // namespace opsdesk::app::service::gm
