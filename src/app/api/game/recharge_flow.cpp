// The payment flow.
#include "app/service/game/recharge_flow.h"

#include "app/api/game/action.h"
#include "app/api/shared/gm_common.h"
#include "library/base/base.h"

namespace opsdesk::app::api::game {

namespace base = library::base;
using platform::web::Request;

// Lists one page of payment records: the five text filters are copied from the form as sent, and
// the time range is added only when the form carries one.
void Action::RechargeFlow(Request& request, const Context& ctx) {
  base::BaseForm form = base::NewForm(request);
  // The two empty members are the range's bounds and false marks the range unset; all three change
  // only when "searchData" is present.
  service::game::PayFilter filter{form.Params["uid"],
                                  form.Params["serverid"],
                                  form.Params["orderId"],
                                  form.Params["payItem"],
                                  form.Params["payStatus"],
                                  {},
                                  {},
                                  false};
  // "searchData" is read as a JSON object text whose members "0" and "1" are the start and the
  // end: {"0": A, "1": B} gives from A and to B.
  const std::string& range = form.Params["searchData"];
  // With no range text, has_range stays false, so the service gets no time bounds rather than two
  // empty ones.
  if (!range.empty()) {
    const auto bounds = shared::ObjectOfText(range);
    filter.from = shared::MemberText(bounds, "0");
    filter.to = shared::MemberText(bounds, "1");
    filter.has_range = true;
  }
  shared::AnswerList(request, service::game::RechargeFlow(ctx, filter, form.Page, form.Rows));
}

}  // namespace opsdesk::app::api::game
