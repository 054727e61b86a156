// The white and the black list: one handler of each step, run over either list (the lists
// themselves are views, views.cpp).
#include "app/service/game/lists.h"

#include <string>
#include <utility>

#include "app/api/game/action.h"
#include "app/service/shared/record_list.h"
#include "library/base/base.h"
#include "platform/conv/conv.h"

namespace opsdesk::app::api::game {

namespace base = library::base;
namespace conv = platform::conv;
namespace svc = service::game;
using platform::web::Request;
using service::shared::OpResult;

namespace {

// The saves read the form fields only (a JSON body or the path carries none).
template <class Entry>
[[noreturn]] void SaveEntry(Request& request, const Context& ctx,
                            const svc::AccountList<Entry>& list) {
  const bool saved = list.Save(ctx, request.FormValue("id"), request.FormValue("openId"));
  base::Succ(request, saved ? OpResult(0, "操作成功") : OpResult(1, "操作失败"));
}

template <class Entry>
[[noreturn]] void EntryDetail(Request& request, const Context& ctx,
                              const svc::AccountList<Entry>& list) {
  auto row = list.Detail(ctx, base::ValueText(request, "id"));
  if (!row) base::AnswerFailure(request, row, base::kQueryFailed);
  base::Succ(request, std::move(*row));
}

template <class Entry>
[[noreturn]] void DeleteEntry(Request& request, const Context& ctx,
                              const svc::AccountList<Entry>& list) {
  auto deleted = list.Delete(ctx, base::ValueText(request, "id"));
  // A delete that the store refused reports the failure instead of "nothing deleted".
  base::Succ(request, OpResult(deleted.ok() ? 0 : 1, deleted.value_or(0)));
}

}  // namespace

void Action::SaveWhiteList(Request& request, const Context& ctx) {
  SaveEntry(request, ctx, svc::kWhiteList);
}
void Action::GetWhiteListDetail(Request& request, const Context& ctx) {
  EntryDetail(request, ctx, svc::kWhiteList);
}
void Action::DelWhiteList(Request& request, const Context& ctx) {
  DeleteEntry(request, ctx, svc::kWhiteList);
}

void Action::SaveBlackList(Request& request, const Context& ctx) {
  SaveEntry(request, ctx, svc::kBlackList);
}
void Action::GetBlackListDetail(Request& request, const Context& ctx) {
  EntryDetail(request, ctx, svc::kBlackList);
}
void Action::DelBlackList(Request& request, const Context& ctx) {
  DeleteEntry(request, ctx, svc::kBlackList);
}

}  // namespace opsdesk::app::api::game
