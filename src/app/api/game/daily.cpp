// The daily registrations and logins view.
#include "app/service/game/daily.h"

#include "app/api/game/action.h"
#include "library/base/base.h"

namespace opsdesk::app::api::game {

namespace base = library::base;
using platform::json::Value;
using platform::web::Request;

void Action::MainDate(Request& request, const Context& ctx) {
  // Only the query string counts, and for GET the body beside it (the query winning).
  platform::web::Values values = request.Query();
  if (request.Method() == "GET")
    values.insert(request.BodyValues().begin(), request.BodyValues().end());
  base::BaseForm form = base::NewForm(platform::json::ObjectOf(std::move(values)));

  auto rows = service::game::DailyRows(ctx);
  if (!rows) base::AnswerFailure(request, rows, base::kQueryFailed);
  base::Succ(request, base::GridPage(form, std::move(*rows)));
}

}  // namespace opsdesk::app::api::game
