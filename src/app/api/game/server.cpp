// The game-server register: paged list, save, detail, delete, picker list, batch state change.
#include "app/api/game/server.h"

#include <string>
#include <utility>

#include "app/api/game/action.h"
#include "app/api/shared/gm_common.h"
#include "app/service/game/server.h"
#include "app/service/shared/record_list.h"
#include "library/base/base.h"
#include "library/mongo/util/record.h"
#include "platform/conv/conv.h"

namespace opsdesk::app::api::game {

namespace base = library::base;
namespace conv = platform::conv;
namespace svc = service::game;
using platform::json::Value;
using platform::web::Request;
using ServerRecord = library::mongo::gameinfo::ServerInfo;

// HasForm is read once; when it is false the field reader gives an empty string for every name, so
// the record is built from empty values instead of failing.
ServerRecord ServerFromForm(const Request& request) {
  const bool has_form = request.HasForm();
  return library::mongo::util::FromForm<ServerRecord>(
      [&](const char* name) { return has_form ? request.FormValue(name) : std::string(); });
}

// Each member's value is turned to text and that text to a 32-bit integer, so an object of three
// members gives three ids.
std::vector<int32_t> StateIds(std::string_view ids) {
  std::vector<int32_t> out;
  // A quick shape check before parsing: "", "[1,2]" or any text not wrapped in braces gives an
  // empty list.
  if (ids.size() < 2 || ids.front() != '{' || ids.back() != '}') return out;
  auto parsed = platform::json::Parse(ids);
  // Text that does not parse, or parses to something other than an object, also gives an empty
  // list, so the service can receive no ids at all.
  if (!parsed.ok || !parsed.value.is_object()) return out;
  for (const auto& member : parsed.value.items()) {
    out.push_back(conv::ToInt32(conv::ToText(member.value())));
  }
  return out;
}

void Action::ServerInfo(Request& request, const Context& ctx) {
  base::BaseForm form = base::NewForm(request);
  shared::AnswerList(request, svc::ListServers(ctx, form.Params, form.Page, form.Rows));
}

void Action::SaveServer(Request& request, const Context& ctx) {
  // A refused save is answered as a result; on success the saved value goes back as the message of
  // a code-0 answer.
  auto saved = svc::SaveServer(ctx, ServerFromForm(request));
  if (!saved) base::AnswerFailure(request, saved, base::kAsResult);
  base::Resp(request, 0, *saved, nullptr);
}

void Action::GetServerDetail(Request& request, const Context& ctx) {
  // The id comes from the request's values through conv::ToInt, so what a non-numeric id becomes
  // is up to that conversion.
  auto row = svc::ServerDetail(ctx, conv::ToInt(base::ValueText(request, "id")));
  if (!row) base::AnswerFailure(request, row, base::kQueryFailed);
  base::Succ(request, std::move(*row));
}

void Action::DelServer(Request& request, const Context& ctx) {
  // The count is value_or(0), so a refused delete answers code 1 with a count of 0.
  auto deleted = svc::DeleteServer(ctx, conv::ToInt(base::ValueText(request, "id")));
  // A delete that the store refused reports the failure instead of "nothing deleted".
  base::Succ(request, service::shared::OpResult(deleted.ok() ? 0 : 1, deleted.value_or(0)));
}

void Action::GetServerList(Request& request, const Context& ctx) {
  // A failed read of the picker list is answered as a result, like a failed save.
  auto rows = svc::PickerList(ctx);
  if (!rows) base::AnswerFailure(request, rows, base::kAsResult);
  base::Succ(request, std::move(*rows));
}

void Action::SaveUpdateStatue(Request& request, const Context& ctx) {
  base::BaseForm form = base::NewForm(request);
  const std::string& ids = form.Params["ids"];
  const std::string& state = form.Params["state"];
  // Both "ids" and "state" must be sent; the state reaches the service as text, the ids through
  // StateIds, so a malformed ids text arrives as an empty list.
  if (ids.empty() || state.empty()) base::Resp(request, 1, "操作异常", nullptr);
  if (Status st = svc::UpdateStates(ctx, StateIds(ids), state); !st)
    base::AnswerFailure(request, st, base::kAsResult);
  base::Resp(request, 0, "修改成功", nullptr);
}

}  // namespace opsdesk::app::api::game
