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
  Value values = Value::object();
  if (request.Method() == "GET") {
    for (const auto& [key, value] : request.BodyValues()) values[key] = value;
  }
  for (const auto& [key, value] : request.Query()) values[key] = value;
  base::BaseForm form = base::NewForm(values);

  auto rows = service::game::DailyRows(ctx);
  if (!rows) base::Resp(request, 1, "查询失败", nullptr);
  base::Succ(request, base::GridPage(form, std::move(*rows)));
}

}  // namespace opsdesk::app::api::game
