// The daily recharge table.
#include "app/service/game/recharge_stats.h"

#include "app/api/game/action.h"
#include "app/api/shared/gm_common.h"
#include "library/base/base.h"

namespace opsdesk::app::api::game {

namespace base = library::base;
using platform::web::Request;

// Builds the daily statistics query from the form's paging, the server id and an optional time
// range, then answers with the service's list.
void Action::GetRechargeStatisticsList(Request& request, const Context& ctx) {
  base::BaseForm form = base::NewForm(request);
  service::game::RechargeQuery query;
  query.page = form.Page;
  query.rows = form.Rows;
  query.server = form.Params["serverid"];
  // Same range form as the payment flow: members "0" and "1" of a JSON object text become from and
  // to, and has_range is set only when the text is present.
  if (const std::string& range = form.Params["searchData"]; !range.empty()) {
    const auto bounds = shared::ObjectOfText(range);
    query.from = shared::MemberText(bounds, "0");
    query.to = shared::MemberText(bounds, "1");
    query.has_range = true;
  }
  shared::AnswerList(request, service::game::RechargeStatistics(ctx, query));
}

}  // namespace opsdesk::app::api::game
