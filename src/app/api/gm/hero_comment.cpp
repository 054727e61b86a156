// Hero comments: the list, the ban of a player's comments on one server, the bans' list.
#include "app/service/gm/hero_comment.h"

#include "app/api/gm/action.h"
#include "app/api/shared/gm_common.h"
#include "library/base/base.h"

namespace opsdesk::app::api::gm {

namespace base = library::base;
namespace svc = service::gm;
using platform::web::Request;

void Action::SetSilenceHeroComment(Request& request, const Context& ctx) {
  base::BaseForm form = base::NewForm(request);
  svc::CommentBan ban{form.Params["serverId"], form.Params["uid"], form.Params["stype"], ""};
  if (ban.server.empty()) base::Fail(request, "请选择服务器");
  shared::RequireToken(request, ban.uid, "请输入用户id", shared::kBadPlayerId);
  shared::RequireToken(request, ban.stype, "请选择禁言类型", shared::kBadBanType);
  ban.operator_name = shared::Operator(request);
  shared::AnswerSend(request, svc::SetSilenceHeroComment(ctx, ban), ban.server, "操作成功",
                     "操作失败");
}

}  // namespace opsdesk::app::api::gm
