// Mail to all players of one server: sent at once and logged; the list of such mail.
#include "app/service/gm/mail_all.h"

#include "app/api/gm/action.h"
#include "app/api/shared/gm_common.h"
#include "app/service/gm/gm_common.h"
#include "library/base/base.h"

namespace opsdesk::app::api::gm {

namespace base = library::base;
namespace resp = library::resp;
namespace svc = service::gm;
using platform::web::Request;

void Action::SendMailAll(Request& request, const Context& ctx) {
  base::BaseForm form = base::NewForm(request);
  svc::MailAllDraft draft{form.Params["serverid"], form.Params["param"], form.Params["title"],
                          form.Params["content"], std::string()};

  if (draft.serverid.empty()) base::Fail(request, "请选择服务器");
  if (draft.param.empty()) base::Fail(request, "请输入参数");
  if (draft.title.empty()) base::Fail(request, "请输入标题");
  if (draft.content.empty()) base::Fail(request, "请输入内容");
  draft.operator_name = shared::Operator(request);

  auto server = svc::FindServer(ctx.game.ModelServer, draft.serverid);
  if (!server) base::Fail(request, svc::ServerLookupFailed(draft.serverid));
  auto outcome = svc::SendMailToAll(ctx, draft, *server);
  // Refused before sending (the same mail is on its way) is the operator's -1; what became of
  // the send itself answers 1.
  if (!outcome) base::Resp(request, resp::FAIL, outcome.error(), nullptr);
  if (!*outcome) base::Resp(request, 1, outcome->error(), nullptr);
  base::Resp(request, resp::SUCCESS, "发送成功", nullptr);
}

}  // namespace opsdesk::app::api::gm
