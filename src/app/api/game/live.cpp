// The chat cache and the online counts, read from Redis.
#include "app/service/game/live.h"

#include <string>
#include <utility>

#include "app/api/game/action.h"
#include "app/service/shared/game_server.h"
#include "library/base/base.h"

namespace opsdesk::app::api::game {

namespace base = library::base;
namespace shared = service::shared;
namespace svc = service::game;
using platform::json::Value;
using platform::web::Request;

void Action::GetChatInfoList(Request& request, const Context& ctx) {
  const std::string default_server = shared::DefaultServerId(*ctx.settings);
  base::BaseForm form = base::NewForm(request);
  const std::string& given = form.Params["serverid"];
  const std::string server_id = given.empty() ? default_server : given;
  const std::string& ctype = form.Params["ctype"];
  const std::string chat_type = ctype.empty() ? "1" : ctype;
  // The ids name a Redis key: the server id as it would name the server's database, the chat
  // type as one token without blanks or control characters.
  if (auto ok = shared::CheckServerDatabase(ctx.game.ModelZelkUser, server_id); !ok) {
    base::AnswerFailure(request, ok, base::kAsInput);
  }
  for (unsigned char c : chat_type) {
    if (c <= ' ' || c == 0x7f) base::Resp(request, -1, "聊天类型错误", nullptr);
  }
  auto rows = svc::ChatRows(ctx, server_id, chat_type);
  if (!rows) base::AnswerFailure(request, rows, base::kAsResult);
  base::Succ(request, base::GridPage(form, std::move(*rows)));
}

void Action::GetOnlineNumList(Request& request, const Context& ctx) {
  auto rows = svc::OnlineRows(ctx);
  if (!rows) base::AnswerFailure(request, rows, base::kAsResult);
  Value data = Value::object();
  data["rows"] = std::move(*rows);
  base::Succ(request, std::move(data));
}

}  // namespace opsdesk::app::api::game
