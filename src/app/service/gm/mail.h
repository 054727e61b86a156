#pragma once
// Mail to players: save one log per player, change a log's state, send saved logs (the list is a
// view, app/api/gm/views.cpp). Errors are the operator's messages.
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "app/context/context.h"
#include "library/mongo/gameinfo/records.h"
#include "library/mongo/gm/records.h"
#include "platform/core/result.h"
#include "platform/json/writer.h"

namespace opsdesk::app::service::gm {

inline constexpr int kStateSent = 1;
inline constexpr int kStateSaved = 2;
inline constexpr int kStateFailed = 3;

inline constexpr const char* kToPlayers = "sendmail";
inline constexpr const char* kToAll = "sendmailall";

// The player ids of one save: split at every "#", empty pieces kept ("" gives one empty piece).
std::vector<std::string> SplitUserIds(std::string_view userid);

// The mail's one argument part: param "@#" title "@#" content.
std::string MailArgs(std::string_view param, std::string_view title, std::string_view content);

// What an operator saves: the values as checked by the handler.
struct MailDraft {
  std::string cmd, serverid, userid, param, title, content;
  std::string operator_name;
};

// One log per player piece (one log without a player for mail to all), state saved; the data is
// [{"id": ...}, ...], the last saved first. The logs saved before a refused insert stay.
// server: the register's record of draft.serverid (FindServer).
Result<platform::json::Value> SaveMailLogs(const Context& ctx, const MailDraft& draft,
                                           const library::mongo::gameinfo::ServerInfo& server);

// Sets the state of the log named by id (24 hex digits; another text names no log, which is no
// failure); fails when the store refused the update or could not be asked.
Status UpdateMailState(const Context& ctx, std::string_view id, int64_t state);

// Sends each saved log in turn to its server, marking it sent or failed; stops at the first
// failure with its message.
Status SendMails(const Context& ctx, const std::vector<std::string>& ids);

}  // namespace opsdesk::app::service::gm
