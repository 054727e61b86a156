#pragma once
// The console's chat ban: the server is named by the game's own server id, which its log keeps;
// the command and the log are the GM area's (service/gm/silence.h).
#include "app/context/context.h"
#include "app/service/gm/silence.h"

namespace opsdesk::app::service::game {

// ban.server is the "server_id" text of the server record.
gm::SendOutcome SetSilence(const Context& ctx, const gm::ChatBan& ban);

}  // namespace opsdesk::app::service::game
