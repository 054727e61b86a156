// A player's recharge record on one game server.
#include "app/service/gm/recharge.h"

#include "app/api/gm/action.h"
#include "library/base/base.h"

namespace opsdesk::app::api::gm {

namespace base = library::base;
namespace svc = service::gm;
using platform::json::Value;
using platform::web::Request;

// Both ids are required, and the server id must pass IsServerDatabase before any record is read.
void Action::GetRechargeInfoList(Request& request, const Context& ctx) {
  base::BaseForm form = base::NewForm(request);
  const std::string serverid = form.Params["serverid"];
  const std::string userid = form.Params["userid"];
  if (serverid.empty()) base::Fail(request, "请选择服务器");
  if (userid.empty()) base::Fail(request, "请输入用户id");
  if (!svc::IsServerDatabase(ctx, serverid)) base::Fail(request, "服务器id不合法");

  auto row = svc::RechargeInfoRow(ctx, serverid, userid);
  // Two different failures: a query that fails answers kQueryFailed, while a query that finds no
  // such user answers 该用户不存在.
  if (!row) base::AnswerFailure(request, row, base::kQueryFailed);
  if (!*row) base::Fail(request, "该用户不存在");
  // The single row is wrapped in an array so that the answer has the same grid-page shape as the
  // other lists.
  Value rows = Value::array();
  rows.push_back(std::move(**row));
  base::Succ(request, base::GridPage(form, std::move(rows)));
}

}  // namespace opsdesk::app::api::gm
