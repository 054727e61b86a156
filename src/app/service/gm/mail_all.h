#pragma once
// Mail to all players of one server: sent at once, then logged; the list of such mail. Errors are
// the operator's messages.
#include <cstdint>
#include <string>

#include "app/context/context.h"
#include "library/mongo/gameinfo/records.h"
#include "library/mongo/gm/records.h"
#include "platform/core/result.h"
#include "platform/json/writer.h"

namespace opsdesk::app::service::gm {

// What an operator sends: the values as checked by the handler.
struct MailAllDraft {
  std::string serverid, param, title, content;
  std::string operator_name;
};

// The answer that tells the operator the mail went out although its log could not be written.
inline constexpr const char* kSentNotLogged = "发送成功，但发送记录保存失败";

// Sends the mail to the server's GM address with SendGMAll. The outer failure: nothing was sent
// because the same mail (server, title and content) is on its way in another request (kBeingSent).
// Otherwise the send's own outcome: a failure with the sender's message (no log written for -100
// and -101; a log in state 0 for every other result), or kSentNotLogged when the game server took
// the mail but the store refused its log.
// server: the register's record of draft.serverid (FindServer).
Result<Status> SendMailToAll(const Context& ctx, const MailAllDraft& draft,
                             const library::mongo::gameinfo::ServerInfo& server);

}  // namespace opsdesk::app::service::gm
