// Chat bans from the GM area, and the list of the bans of both writers.
#include "app/service/gm/silence.h"

#include "app/api/gm/action.h"
#include "app/api/shared/gm_common.h"
#include "library/base/base.h"

namespace opsdesk::app::api::gm {

namespace base = library::base;
namespace svc = service::gm;
using platform::web::Request;

// Each check answers its own failure and ends the request, in this order: server chosen, player id
// given, player id numeric, ban type given; only a ban that passes all of them reaches the
// service.
void Action::SetSilence(Request& request, const Context& ctx) {
  base::BaseForm form = base::NewForm(request);
  svc::ChatBan ban{form.Params["serverid"], form.Params["userid"], form.Params["stype"], ""};
  if (ban.server.empty()) base::Fail(request, "请选择服务器");
  shared::RequireToken(request, ban.player, "请输入用户id", shared::kBadPlayerId);
  shared::RequireNumber(request, ban.player, shared::kPlayerIdNotNumber);
  shared::RequireToken(request, ban.type, "请选择禁言类型", shared::kBadBanType);
  // The operator is filled in from the signed-in user only after the checks, never from the form.
  ban.operator_name = shared::Operator(request);
  shared::AnswerSend(request, svc::SetSilence(ctx, ban), ban.server, "发送成功", "发送失败");
}

}  // namespace opsdesk::app::api::gm
