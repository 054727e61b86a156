#pragma once
// Hero comments: the comments the game keeps, the ban of a player's comments on one game server
// ("silence_herocomment <player> <type>", type "1" also removing them), and the bans' log.
#include <cstdint>
#include <string>
#include <string_view>

#include "app/context/context.h"
#include "app/service/gm/gm_common.h"
#include "library/mongo/gm/records.h"
#include "platform/core/result.h"
#include "platform/json/writer.h"
#include "platform/mongo/document.h"

namespace opsdesk::app::service::gm {

inline constexpr const char* kSilenceHeroComment = "silence_herocomment";

// One ban as the operator entered it (uid and stype checked as one token each by the handler).
struct CommentBan {
  std::string server;  // the game's own server id ("server_id" of the register's record)
  std::string uid, stype;
  std::string operator_name;
};

// Sends the ban; when the game server accepted a ban of type "1", deletes that player's comments
// on that server. A ban that reached the game server is logged, whatever it answered.
SendOutcome SetSilenceHeroComment(const Context& ctx, const CommentBan& ban);

}  // namespace opsdesk::app::service::gm
