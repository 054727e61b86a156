// The game's notices: save, one notice, delete (the list is a view, views.cpp).
#include "app/service/game/notices.h"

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

// The save reads the form fields only (a JSON body or the path carries none).
void Action::SaveNoticeInfo(Request& request, const Context& ctx) {
  svc::NoticeInfo notice;
  notice.Id = request.FormValue("id");
  notice.Title = request.FormValue("title");
  notice.Content = request.FormValue("content");
  notice.Grade = request.FormValue("grade");
  const Status saved = svc::SaveNotice(ctx, std::move(notice), request.FormValue("publishtime"));
  base::Succ(request, saved ? OpResult(0, "操作成功") : OpResult(1, "操作失败"));
}

void Action::GetNoticeInfoDetail(Request& request, const Context& ctx) {
  auto row = svc::NoticeDetail(ctx, conv::ToInt(base::ValueText(request, "id")));
  if (!row) base::AnswerFailure(request, row, base::kQueryFailed);
  base::Succ(request, std::move(*row));
}

void Action::DelNoticeInfo(Request& request, const Context& ctx) {
  auto deleted = svc::DeleteNotice(ctx, conv::ToInt(base::ValueText(request, "id")));
  // A delete that the store refused reports the failure instead of "nothing deleted".
  base::Succ(request, OpResult(deleted.ok() ? 0 : 1, deleted.value_or(0)));
}

}  // namespace opsdesk::app::api::game
