// The item log with its flow audit.
#include "app/service/game/item_log.h"

#include <string>
#include <utility>

#include "app/api/game/action.h"
#include "app/api/shared/gm_common.h"
#include "app/service/shared/game_server.h"
#include "library/base/base.h"

namespace opsdesk::app::api::game {

namespace base = library::base;
namespace shared = service::shared;
namespace svc = service::game;
using platform::web::Request;

void Action::GetItemLogList(Request& request, const Context& ctx) {
  base::BaseForm form = base::NewForm(request);
  svc::ItemLogQuery query;
  query.uid = form.Params["uid"];
  query.typenum = form.Params["typenum"];
  query.reasonid = form.Params["reasonid"];
  query.item_id = form.Params["itemId"];
  query.search_data = form.Params["searchData"];
  const std::string server_id = shared::ServerIdOr(*ctx.settings, form.Params["serverid"]);

  auto filter = svc::ItemLogFilter(query);
  if (!filter) base::AnswerFailure(request, filter, base::kAsInput);
  if (auto ok = shared::CheckServerDatabase(ctx.game.ModelItemlog, server_id); !ok) {
    base::AnswerFailure(request, ok, base::kAsInput);
  }
  // One player's changes of one item join from row to row: only then is the flow audited.
  const bool audit = !query.uid.empty() && !query.item_id.empty();
  api::shared::AnswerList(request,
                          svc::ItemLogList(ctx, server_id, *filter, form.Page, form.Rows, audit));
}

}  // namespace opsdesk::app::api::game
