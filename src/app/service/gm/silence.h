#pragma once
// Chat bans: "silence <player> <type>" to one game server, and their log, which the GM area and
// the console both write and the GM area lists.
#include <cstdint>
#include <string>

#include "app/context/context.h"
#include "app/service/gm/gm_common.h"
#include "library/mongo/gameinfo/records.h"
#include "library/mongo/gm/records.h"
#include "platform/core/result.h"
#include "platform/json/writer.h"

namespace opsdesk::app::service::gm {

inline constexpr const char* kSilence = "silence";

// One ban as the operator entered it: player and type go into the line as received (the handler
// has checked that each stands as one token) and into the log as integers.
struct ChatBan {
  std::string server;  // how the log names the server: as its writer received it
  std::string player, type;
  std::string operator_name;
};

// Sends the ban to the server record's GM address and, when it reached the game server (whatever
// that answered), writes its log. The sender's result.
int32_t SendChatBan(const Context& ctx, const ServerInfo& server, const ChatBan& ban);

// The GM area's ban: ban.server is the register number of the server (lenient, "010" is 8).
SendOutcome SetSilence(const Context& ctx, const ChatBan& ban);

}  // namespace opsdesk::app::service::gm
