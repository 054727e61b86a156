// The lifetime-value view: one row per registration day, newest first.
#include "app/service/game/ltv.h"

#include <string>

#include "app/api/game/action.h"
#include "app/service/game/day_walk.h"
#include "app/service/game/retention.h"
#include "library/base/base.h"

namespace opsdesk::app::api::game {

namespace base = library::base;
namespace svc = service::game;
using platform::web::Request;

// Resolves the days, checks the server, queries LtvRows, then answers a grid page. Each failure is
// answered where it occurs.
void Action::GetLtvList(Request& request, const Context& ctx) {
  base::BaseForm form = base::NewForm(request);
  // The days come from the form's params, with kLtvDefaultDays passed to ViewDays as the default.
  auto days = svc::ViewDays(ctx, form.Params, svc::kLtvDefaultDays);
  if (!days) base::AnswerFailure(request, days);
  const std::string& server = form.Params["serverid"];
  // The server id is checked against ModelLtv before LtvRows queries with it.
  if (auto checked = svc::CheckStatisticsServer(ctx.game.ModelLtv, server); !checked)
    base::AnswerFailure(request, checked);
  auto rows = svc::LtvRows(ctx.game.ModelLtv, *days, server);
  if (!rows) base::AnswerFailure(request, rows, base::kQueryFailed);
  base::Succ(request, base::GridPage(form, std::move(*rows)));
}

}  // namespace opsdesk::app::api::game
