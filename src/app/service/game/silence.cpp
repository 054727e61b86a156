/*
 * Finds the server by the game's own server id and sends the ban to it; a failed lookup sends
 * nothing.
 */
#include "app/service/game/silence.h"

namespace opsdesk::app::service::game {

gm::SendOutcome SetSilence(const Context& ctx, const gm::ChatBan& ban) {
  auto server = gm::FindServerByGameId(ctx.game.ModelServer, ban.server);
  if (!server) return gm::SendOutcome::Missing();
  return gm::SendOutcome::Done(gm::SendChatBan(ctx, *server, ban));
}

}  // namespace opsdesk::app::service::game
