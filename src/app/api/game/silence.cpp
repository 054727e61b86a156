// The console's chat ban.
#include "app/service/game/silence.h"

#include "app/api/game/action.h"
#include "app/api/shared/gm_common.h"
#include "library/base/base.h"

namespace opsdesk::app::api::game {

namespace base = library::base;
using platform::web::Request;

// The ban starts with an empty operator; the server, the player id and the ban type are checked in
// that order before the operator is filled in and the ban is sent.
void Action::SetSilence(Request& request, const Context& ctx) {
  base::BaseForm form = base::NewForm(request);
  service::gm::ChatBan ban{form.Params["serverId"], form.Params["id"], form.Params["type"], ""};
  // The console's page sends "undefined" when no server was chosen.
  if (ban.server == "undefined") base::Fail(request, "请选择服务器后再试一下");
  // The player id must be a non-empty single token and also a number; the ban type only has to be
  // a token.
  shared::RequireToken(request, ban.player, "请输入用户id", shared::kBadPlayerId);
  shared::RequireNumber(request, ban.player, shared::kPlayerIdNotNumber);
  shared::RequireToken(request, ban.type, "请选择禁言类型", shared::kBadBanType);
  ban.operator_name = shared::Operator(request);
  // AnswerSend turns the service's result into the success or the failure text, with the chosen
  // server passed along.
  shared::AnswerSend(request, service::game::SetSilence(ctx, ban), ban.server, "修改成功",
                     "修改失败");
}

}  // namespace opsdesk::app::api::game
