// The retention and paying-retention views: one row per registration day, newest first.
#include "app/service/game/retention.h"

#include <string>

#include "app/api/game/action.h"
#include "app/service/game/day_walk.h"
#include "library/base/base.h"

namespace opsdesk::app::api::game {

namespace base = library::base;
namespace svc = service::game;
using platform::web::Request;

namespace {

// Serves both retention views, which differ only in the store handle; every path ends in an
// answer, so the steps run in order: days, server check, rows, then one grid page cut by the
// form's paging.
[[noreturn]] void RetentionView(Request& request, const Context& ctx,
                                const library::mongo::Mgo& handle) {
  base::BaseForm form = base::NewForm(request);
  // The days come from the form's parameters; they are needed before any row can be read.
  auto days = svc::ViewDays(ctx, form.Params);
  if (!days) base::AnswerFailure(request, days);
  const std::string& server = form.Params["serverid"];
  // The server is checked against the same handle the rows are read from.
  if (auto checked = svc::CheckStatisticsServer(handle, server); !checked)
    base::AnswerFailure(request, checked);
  auto rows = svc::RetentionRows(handle, *days, server);
  // Only a row failure is answered as a query failure; the two earlier failures keep their own
  // answer.
  if (!rows) base::AnswerFailure(request, rows, base::kQueryFailed);
  base::Succ(request, base::GridPage(form, std::move(*rows)));
}

}  // namespace

// Reads the registration retention through ModelLiucun.
void Action::Liucun(Request& request, const Context& ctx) {
  RetentionView(request, ctx, ctx.game.ModelLiucun);
}

// Same view as Liucun, read from ModelPayLiucun instead.
void Action::PayLiucun(Request& request, const Context& ctx) {
  RetentionView(request, ctx, ctx.game.ModelPayLiucun);
}

}  // namespace opsdesk::app::api::game
