// Mail to players: save one log per player, change a log's state, send saved logs, list them.
#include "app/api/gm/mail.h"

#include <utility>

#include "app/api/gm/action.h"
#include "app/api/shared/gm_common.h"
#include "app/api/shared/list_page.h"
#include "library/base/base.h"
#include "library/mongo/gm/gm.h"
#include "library/netutil/gmcmd.h"
#include "platform/conv/conv.h"
#include "platform/time/time.h"

namespace opsdesk::app::api::gm {

namespace base = library::base;
namespace conv = platform::conv;
namespace resp = library::resp;
using library::mongo::gm::ModelSendMailLog;
using library::mongo::gm::SendMailLog;
using platform::json::Value;
using platform::mongo::Document;
using platform::mongo::ObjectId;
using platform::web::Request;

namespace {

constexpr int kStateSent = 1;
constexpr int kStateSaved = 2;
constexpr int kStateFailed = 3;

constexpr const char* kToPlayers = "sendmail";
constexpr const char* kToAll = "sendmailall";

// A player id stands as one token of the command line, so it can hold no blank or control
// character.
constexpr const char* kBadUserId = "用户uid不能包含空格或控制字符";

// An integer from a number or a text; 0 for anything else.
int64_t StateOf(const Value& object) {
  auto it = object.find("state");
  if (it == object.end() || !(it->is_number() || it->is_string())) return 0;
  return conv::ToInt(*it);
}

}  // namespace

std::vector<std::string> SplitUserIds(std::string_view userid) {
  std::vector<std::string> out;
  size_t start = 0;
  while (true) {
    size_t hash = userid.find('#', start);
    if (hash == std::string_view::npos) {
      out.emplace_back(userid.substr(start));
      return out;
    }
    out.emplace_back(userid.substr(start, hash - start));
    start = hash + 1;
  }
}

std::string MailArgs(std::string_view param, std::string_view title, std::string_view content) {
  std::string out;
  out.reserve(param.size() + title.size() + content.size() + 4);
  out.append(param).append("@#").append(title).append("@#").append(content);
  return out;
}

Value MailRow(const SendMailLog& log) {
  Value r = Value::object();
  r["id"] = log.Id.Hex();
  r["userid"] = log.UserId;
  r["servername"] = log.ServerName;
  r["param"] = log.Param;
  r["title"] = log.Title;
  r["content"] = log.Content;
  r["cmd"] = log.Cmd;
  r["updateuser"] = log.UpdateUser;
  r["updatetime"] = platform::time::FormatDateTime(log.UpdateTime);
  r["state"] = log.State;
  return r;
}

void Action::SaveMailLog(Request& request) {
  base::BaseForm form = base::NewForm(request);
  const std::string cmd = form.Params["cmdStr"];
  const std::string serverid = form.Params["serverid"];
  const std::string userid = form.Params["userid"];
  const std::string param = form.Params["param"];
  const std::string title = form.Params["title"];
  const std::string content = form.Params["content"];
  const bool to_players = cmd == kToPlayers;

  if (serverid.empty()) base::Fail(request, "请选择服务器");
  if (to_players && userid.empty()) base::Fail(request, "请输入用户uid");
  if (param.empty()) base::Fail(request, "请输入参数");
  if (title.empty()) base::Fail(request, "请输入标题");
  if (content.empty()) base::Fail(request, "请输入内容");
  const std::vector<std::string> pieces = SplitUserIds(userid);
  if (to_players) {
    for (const auto& piece : pieces) {
      if (!library::netutil::IsGmcmdToken(piece)) base::Fail(request, kBadUserId);
    }
  }

  auto server = shared::FindServer(serverid);
  if (!server) base::Fail(request, shared::ServerLookupFailed(serverid));

  const std::string user = shared::Operator(request);
  Value ids = Value::array();
  for (const auto& piece : pieces) {
    SendMailLog log;
    log.Id = ObjectId::Generate();
    log.UserId = to_players ? piece : std::string();
    log.ServerId = serverid;
    log.ServerName = server->Name;
    log.Param = param;
    log.Title = title;
    log.Content = content;
    log.Cmd = cmd;
    log.GMIp = server->GMIp;
    log.GMPort = server->GMPort;
    log.UpdateUser = user;
    log.UpdateTime = shared::StampNow();
    log.State = kStateSaved;
    // A log the store did not take must not be reported as saved; the logs saved before it stay
    // and show in the list.
    if (!ModelSendMailLog.InsertRecord(log)) base::Resp(request, resp::FAIL, "保存失败", nullptr);
    Value entry = Value::object();
    entry["id"] = log.Id.Hex();
    ids.insert(ids.begin(), std::move(entry));
  }
  base::Resp(request, resp::SUCCESS, "保存成功", std::move(ids));
}

void Action::UpdateMail(Request& request) {
  base::BaseForm form = base::NewForm(request);
  Value data = shared::ObjectOfText(form.Params["data"]);
  (void)ModelSendMailLog.InsUpdate(shared::MemberText(data, "id"), StateOf(data));
  base::Resp(request, resp::SUCCESS, "操作成功", nullptr);
}

void Action::SendMail(Request& request) {
  base::BaseForm form = base::NewForm(request);
  const Value members = shared::ObjectOfText(form.Params["dataId"]);
  for (const auto& member : members.items()) {
    const std::string id = shared::MemberText(shared::ObjectOfValue(member.value()), "id");
    const ObjectId oid = ObjectId::FromHex(id);

    // Another request sending this log right now would send it twice; this one leaves it alone.
    // The all-zero id names no log, so it needs no claim.
    auto claim =
        oid.IsZero() ? std::optional<shared::SendClaim>() : shared::SendClaim::Take(oid.Hex());
    if (!oid.IsZero() && !claim)
      base::Resp(request, resp::FAIL, std::string(shared::kBeingSent), nullptr);

    auto failed = [&](std::string_view msg) {
      (void)ModelSendMailLog.InsUpdate(id, kStateFailed);
      base::Resp(request, resp::FAIL, std::string(msg), nullptr);
    };

    auto found = ModelSendMailLog.FindOne("_id", oid);
    std::optional<SendMailLog> log;
    if (found.found()) log = shared::DecodeRecord<SendMailLog>(*found.document());
    if (!log) failed("当前数据有误");

    auto server = shared::FindServer(log->ServerId);
    if (!server) failed(shared::kServerLookupFailed);

    const bool to_players = log->Cmd == kToPlayers;
    if (!to_players && log->Cmd != kToAll) failed("当前数据有误");
    library::netutil::Gmcmd command =
        shared::CommandFor(*server, log->Cmd, to_players ? log->UserId : std::string(),
                           MailArgs(log->Param, log->Title, log->Content));
    const int32_t result = to_players ? command.SendGM() : command.SendGMAll();
    if (auto msg = shared::SenderFailure(result, "发送失败")) failed(*msg);
    (void)ModelSendMailLog.InsUpdate(id, kStateSent);
  }
  base::Resp(request, resp::SUCCESS, "发送成功", nullptr);
}

void Action::GetSendMailList(Request& request) {
  base::BaseForm form = base::NewForm(request);
  Value page = shared::RecordList<SendMailLog>(ModelSendMailLog, Document{{"cmd", kToPlayers}},
                                               form.Page, form.Rows, &MailRow);
  base::Succ(request, std::move(page));
}

}  // namespace opsdesk::app::api::gm
