// Item modification: save one change of a player's items, change a log's state, send one saved
// log, list them.
#include "app/service/gm/modify_item.h"

#include "app/api/gm/action.h"
#include "app/api/shared/gm_common.h"
#include "app/service/gm/gm_common.h"
#include "library/base/base.h"
#include "library/netutil/gmcmd.h"

namespace opsdesk::app::api::gm {

namespace base = library::base;
namespace resp = library::resp;
namespace svc = service::gm;
using platform::json::Value;
using platform::web::Request;

namespace {

// The mode is sent as one token of the command line (its decimal form), and the operator's text
// must read as that one token too.
constexpr const char* kBadModifyMode = "修改模式不能包含空格或控制字符";

}  // namespace

// Saves one item change for a player without sending it; SendModifyItem later sends one saved log.
void Action::SaveModifyItemLog(Request& request, const Context& ctx) {
  base::BaseForm form = base::NewForm(request);
  svc::ModifyItemDraft draft{form.Params["cmdStr"], form.Params["serverid"],
                             form.Params["userid"], form.Params["modifyMode"],
                             form.Params["param"],  std::string()};
  // Only the modify-item command needs a user id and checks it; every command needs a modify mode
  // and parameters.
  const bool modify_item = draft.cmd == svc::kModifyItem;

  // The checks run in this order, so the first missing field named is the server, then the uid,
  // mode and parameters.
  if (draft.serverid.empty()) base::Fail(request, "请选择服务器");
  if (modify_item && draft.userid.empty()) base::Fail(request, "请输入用户uid");
  if (draft.modify_mode.empty()) base::Fail(request, "请输入修改模式");
  if (draft.param.empty()) base::Fail(request, "请输入道具参数");
  // Unlike mail, the user id here is one token, not a "#"-separated list.
  if (modify_item && !library::netutil::IsGmcmdToken(draft.userid)) {
    base::Fail(request, shared::kBadUserId);
  }
  // The mode must read as a single token, because it is sent as one token of the command line.
  if (!library::netutil::IsGmcmdToken(draft.modify_mode)) base::Fail(request, kBadModifyMode);
  draft.operator_name = shared::Operator(request);

  // The server is looked up only after every form check passes; an unknown id answers with
  // ServerLookupFailed's text.
  auto server = svc::FindServer(ctx.game.ModelServer, draft.serverid);
  if (!server) base::Fail(request, svc::ServerLookupFailed(draft.serverid));
  // The service's error text goes back as it is with FAIL; on success the saved data is returned
  // with the answer.
  auto saved = svc::SaveModifyItem(ctx, draft, *server);
  if (!saved) base::Resp(request, resp::FAIL, saved.error(), nullptr);
  base::Resp(request, resp::SUCCESS, "保存成功", std::move(*saved));
}

// Same shape as UpdateMail: "data" is a JSON object text with an "id" read as text and a "state"
// read as an integer.
void Action::UpdateModifyItem(Request& request, const Context& ctx) {
  base::BaseForm form = base::NewForm(request);
  Value data = shared::ObjectOfText(form.Params["data"]);
  Status updated = svc::UpdateModifyItemState(ctx, shared::MemberText(data, "id"),
                                              shared::MemberInteger(data, "state"));
  if (!updated) base::Resp(request, resp::FAIL, updated.error(), nullptr);
  base::Resp(request, resp::SUCCESS, "操作成功", nullptr);
}

// "dataId" is handed to the service as raw text, not parsed into ids here as SendMail does.
void Action::SendModifyItem(Request& request, const Context& ctx) {
  base::BaseForm form = base::NewForm(request);
  Status sent = svc::SendModifyItem(ctx, form.Params["dataId"]);
  if (!sent) base::Resp(request, resp::FAIL, sent.error(), nullptr);
  base::Resp(request, resp::SUCCESS, "发送成功", nullptr);
}

}  // namespace opsdesk::app::api::gm
