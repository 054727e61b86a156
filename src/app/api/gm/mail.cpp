// Mail to players: save one log per player, change a log's state, send saved logs, list them.
#include "app/service/gm/mail.h"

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

// Saves mail logs without sending them; sending is a separate step (SendMail) over the saved ids.
void Action::SaveMailLog(Request& request, const Context& ctx) {
  base::BaseForm form = base::NewForm(request);
  svc::MailDraft draft{form.Params["cmdStr"], form.Params["serverid"], form.Params["userid"],
                       form.Params["param"],  form.Params["title"],    form.Params["content"],
                       std::string()};
  // Only the to-players command needs user ids; other commands skip both the uid presence check
  // and the per-id token check.
  const bool to_players = draft.cmd == svc::kToPlayers;

  // The checks run in this order, so when several fields are missing the operator first hears
  // about the server.
  if (draft.serverid.empty()) base::Fail(request, "请选择服务器");
  if (to_players && draft.userid.empty()) base::Fail(request, "请输入用户uid");
  if (draft.param.empty()) base::Fail(request, "请输入参数");
  if (draft.title.empty()) base::Fail(request, "请输入标题");
  if (draft.content.empty()) base::Fail(request, "请输入内容");
  if (to_players) {
    // Every "#"-separated piece must be one command-line token; SplitUserIds keeps empty pieces,
    // so "a##b" also checks an empty piece.
    for (const auto& piece : svc::SplitUserIds(draft.userid)) {
      if (!library::netutil::IsGmcmdToken(piece)) base::Fail(request, shared::kBadUserId);
    }
  }
  draft.operator_name = shared::Operator(request);

  // The server is looked up only after the form passes, so a bad form never reaches the store; an
  // unknown server answers with ServerLookupFailed's text.
  auto server = svc::FindServer(ctx.game.ModelServer, draft.serverid);
  if (!server) base::Fail(request, svc::ServerLookupFailed(draft.serverid));
  // The service's error text is sent as it is with FAIL; on success the saved data travels back in
  // the answer.
  auto saved = svc::SaveMailLogs(ctx, draft, *server);
  if (!saved) base::Resp(request, resp::FAIL, saved.error(), nullptr);
  base::Resp(request, resp::SUCCESS, "保存成功", std::move(*saved));
}

// "data" is a JSON object text whose "id" is read as text and whose "state" is read as an integer.
void Action::UpdateMail(Request& request, const Context& ctx) {
  base::BaseForm form = base::NewForm(request);
  Value data = shared::ObjectOfText(form.Params["data"]);
  Status updated = svc::UpdateMailState(ctx, shared::MemberText(data, "id"),
                                        shared::MemberInteger(data, "state"));
  if (!updated) base::Resp(request, resp::FAIL, updated.error(), nullptr);
  base::Resp(request, resp::SUCCESS, "操作成功", nullptr);
}

// "dataId" is an object whose member values are objects with an "id":
// {"0":{"id":"a"},"1":{"id":"b"}} gives the ids a and b.
void Action::SendMail(Request& request, const Context& ctx) {
  base::BaseForm form = base::NewForm(request);
  const Value members = shared::ObjectOfText(form.Params["dataId"]);
  std::vector<std::string> ids;
  for (const auto& member : members.items()) {
    ids.push_back(shared::MemberText(shared::ObjectOfValue(member.value()), "id"));
  }
  // All ids go to the service in one call, and one status answers for the whole batch.
  Status sent = svc::SendMails(ctx, ids);
  if (!sent) base::Resp(request, resp::FAIL, sent.error(), nullptr);
  base::Resp(request, resp::SUCCESS, "发送成功", nullptr);
}

}  // namespace opsdesk::app::api::gm
