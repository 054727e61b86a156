// Player lookup and item holdings.
#include "app/service/game/player.h"

#include <string>
#include <utility>

#include "app/api/game/action.h"
#include "app/service/shared/game_server.h"
#include "app/service/shared/record_list.h"
#include "library/base/base.h"

namespace opsdesk::app::api::game {

namespace base = library::base;
namespace shared = service::shared;
namespace svc = service::game;
using platform::json::Value;
using platform::web::Request;

void Action::PlayerInfo(Request& request, const Context& ctx) {
  // Every value is checked as on every route (a JSON object or a bracketed key such as uid[$ne] is
  // refused, naming the key), although the player comes from the posted form fields alone.
  (void)base::NewForm(request);
  // The page comes from the query values alone; the player from the posted form fields.
  const base::BaseForm form = base::NewForm(platform::json::ObjectOf(request.Query()));
  const bool has_form = request.HasForm();
  auto field = [&](const char* key) { return has_form ? request.FormValue(key) : std::string(); };
  const std::string nickname = field("uid"), player_id = field("sdkuid");
  const std::string account = field("openid"), serverid = field("serverid");

  svc::PlayerKey key = svc::PlayerKey::Nickname;
  std::string value = nickname;
  if (value.empty() && !player_id.empty()) {
    key = svc::PlayerKey::PlayerId;
    value = player_id;
  } else if (value.empty()) {
    key = svc::PlayerKey::Account;
    value = account;
  }
  if (value.empty()) base::Succ(request, base::GridPage(form, Value::array()));

  const std::string server_id = shared::ServerIdOr(*ctx.settings, serverid);
  if (auto ok = shared::CheckServerDatabase(ctx.game.ModelZelkUser, server_id); !ok) {
    base::AnswerFailure(request, ok, base::kAsInput);
  }
  auto found = svc::FindPlayer(ctx, server_id, key, value);
  if (!found) base::AnswerFailure(request, found, base::kQueryFailed);
  if (!*found) base::Resp(request, 1, "无角色信息", nullptr);
  Value rows = Value::array();
  rows.push_back(std::move(**found));
  base::Succ(request, base::GridPage(form, std::move(rows)));
}

void Action::GetUserItemList(Request& request, const Context& ctx) {
  base::BaseForm form = base::NewForm(request);
  const std::string& uids = form.Params["uid"];
  const std::string& item_id = form.Params["itemId"];
  const std::string server_id = shared::ServerIdOr(*ctx.settings, form.Params["serverid"]);
  // The data object, like its rows, is written with its keys in ascending order.
  constexpr auto kSorted = shared::KeyOrder::Sorted;
  if (uids.empty() || item_id.empty()) {
    base::Succ(request, shared::ListPage(Value::array(), 0, 0, kSorted));
  }
  if (auto ok = shared::CheckServerDatabase(ctx.game.ModelZelkUser, server_id); !ok) {
    base::AnswerFailure(request, ok, base::kAsInput);
  }
  auto rows = svc::ItemHoldings(ctx, server_id, uids, item_id);
  if (!rows) base::AnswerFailure(request, rows, base::kQueryFailed);
  base::Succ(request, shared::ListPage(std::move(*rows), 0, 0, kSorted));
}

}  // namespace opsdesk::app::api::game
