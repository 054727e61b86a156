// The level and VIP spreads of one server's players.
#include "app/service/game/spread.h"

#include <string>

#include "app/api/game/action.h"
#include "app/service/shared/game_server.h"
#include "library/base/base.h"
#include "platform/log/log.h"

namespace opsdesk::app::api::game {

namespace base = library::base;
namespace svc = service::game;
using platform::web::Request;

namespace {

[[noreturn]] void SpreadView(Request& request, const Context& ctx, svc::Spread spread) {
  base::BaseForm form = base::NewForm(request);
  // The id completes a database name: one that would name another database is refused.
  const std::string& server = form.Params["serverid"];
  if (auto ok = service::shared::CheckServerDatabase(ctx.game.ModelZelkUser, server); !ok)
    base::AnswerFailure(request, ok, base::kAsInput);
  auto rows = svc::SpreadRows(ctx, server, spread);
  if (!rows) base::AnswerFailure(request, rows, base::kQueryFailed);
  if (spread == svc::Spread::Level) platform::log::PrintLine(std::to_string(rows->size()));
  base::Succ(request, base::GridPage(form, std::move(*rows)));
}

}  // namespace

void Action::Lv(Request& request, const Context& ctx) {
  SpreadView(request, ctx, svc::Spread::Level);
}

void Action::Vip(Request& request, const Context& ctx) {
  SpreadView(request, ctx, svc::Spread::VipLevel);
}

}  // namespace opsdesk::app::api::game
