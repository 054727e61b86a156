// Payments sent to a game server, and the pay log.
#include "app/service/gm/pay.h"

#include "app/api/gm/action.h"
#include "app/api/shared/gm_common.h"
#include "library/base/base.h"

namespace opsdesk::app::api::gm {

namespace base = library::base;
namespace svc = service::gm;
using platform::web::Request;

// The payment starts with an empty operator; the server must be chosen, and userid and payid must
// each be present and a single token before anything is sent.
void Action::Pay(Request& request, const Context& ctx) {
  base::BaseForm form = base::NewForm(request);
  svc::Payment payment{form.Params["serverid"], form.Params["userid"], form.Params["payid"], ""};
  if (payment.serverid.empty()) base::Fail(request, "请选择服务器");
  shared::RequireToken(request, payment.userid, "请输入userid", "userid不能包含空格或控制字符");
  shared::RequireToken(request, payment.payid, "请输入payid", "payid不能包含空格或控制字符");
  payment.operator_name = shared::Operator(request);
  // AnswerSend turns the service's result into 充值成功 or 充值失败, with the server id passed along.
  shared::AnswerSend(request, svc::Pay(ctx, payment), payment.serverid, "充值成功", "充值失败");
}

}  // namespace opsdesk::app::api::gm
