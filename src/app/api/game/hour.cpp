// The hourly registration and login views: each day's hourly figures with its distinct accounts
// and players, newest day first.
#include "app/service/game/hour.h"

#include <string>

#include "app/api/game/action.h"
#include "app/service/game/retention.h"
#include "library/base/base.h"

namespace opsdesk::app::api::game {

namespace base = library::base;
namespace svc = service::game;
using platform::web::Request;

namespace {

// Steps run in a fixed order: day range, server check, query, then the answer. Each failure is
// answered through AnswerFailure before the next step uses that result.
[[noreturn]] void HourView(Request& request, const Context& ctx, const svc::HourlySource& source) {
  base::BaseForm form = base::NewForm(request);
  // The day range comes from searchData, with today taken from the context's clock as its
  // reference.
  auto days = svc::HourRange(form.Params["searchData"], platform::time::Today(*ctx.clock));
  if (!days) base::AnswerFailure(request, days);
  const std::string& server = form.Params["serverid"];
  // The server id is checked against the source's hourly model before it reaches HourRows.
  if (auto checked = svc::CheckStatisticsServer(source.hourly, server); !checked)
    base::AnswerFailure(request, checked);
  auto rows = svc::HourRows(source, *days, server);
  if (!rows) base::AnswerFailure(request, rows, base::kQueryFailed);
  base::Succ(request, base::GridPage(form, std::move(*rows)));
}

}  // namespace

void Action::Hour(Request& request, const Context& ctx) {
  HourView(request, ctx, {ctx.game.ModelRegister, "register", "registerTime", ctx.game.ModelHour});
}

void Action::HourLogin(Request& request, const Context& ctx) {
  // Same view as Hour, over the login tables: ModeLogin, with loginTime in both name slots, and
  // ModelHourLogin.
  HourView(request, ctx, {ctx.game.ModeLogin, "loginTime", "loginTime", ctx.game.ModelHourLogin});
}

}  // namespace opsdesk::app::api::game
