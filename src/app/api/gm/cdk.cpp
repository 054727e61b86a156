// Gift codes: order a batch, order its codes, list both orders and the game's batches, and hand
// out the codes of one order as a file.
#include "app/service/gm/cdk.h"

#include <string>
#include <string_view>

#include "app/api/gm/action.h"
#include "app/api/shared/gm_common.h"
#include "library/base/base.h"
#include "library/netutil/gmcmd.h"
#include "platform/log/log.h"
#include "platform/time/time.h"

namespace opsdesk::app::api::gm {

namespace base = library::base;
namespace resp = library::resp;
namespace svc = service::gm;
using platform::web::Request;

namespace {

// Each value stands as one word of the command line, so none may hold a blank or a control
// character.
void CheckWord(Request& request, const std::string& value, std::string_view label) {
  if (!library::netutil::IsGmcmdToken(value))
    base::Fail(request, std::string(label) + "不能包含空格或控制字符");
}

[[noreturn]] void Refused(Request& request, const svc::Refusal& refusal) {
  if (refusal.code == resp::FAIL) base::Fail(request, refusal.msg);
  base::Resp(request, refusal.code, refusal.msg, nullptr);
}

}  // namespace

void Action::CreatCdk(Request& request, const Context& ctx) {
  base::BaseForm form = base::NewForm(request);
  svc::BatchOrder order{form.Params["ctype"],    form.Params["reward"],      form.Params["title"],
                        form.Params["contetnt"], form.Params["channelname"], std::string()};
  if (order.ctype.empty()) base::Fail(request, "请选择类型");
  if (order.reward.empty()) base::Fail(request, "请输入奖励");
  if (order.title.empty()) base::Fail(request, "请输入邮件标题");
  if (order.contetnt.empty()) base::Fail(request, "请输入邮件内容");
  if (order.channelname.empty()) base::Fail(request, "请输入CDK标识");
  if (order.channelname.size() != 3) base::Fail(request, "长度只允许为3个字符");
  CheckWord(request, order.ctype, "类型");
  CheckWord(request, order.reward, "奖励");
  CheckWord(request, order.title, "邮件标题");
  CheckWord(request, order.contetnt, "邮件内容");
  CheckWord(request, order.channelname, "CDK标识");
  order.operator_name = shared::Operator(request);

  if (auto refused = svc::OrderBatch(ctx, order)) Refused(request, *refused);
  base::Resp(request, resp::SUCCESS, "执行完成", nullptr);
}

void Action::CreatCdkCode(Request& request, const Context& ctx) {
  base::BaseForm form = base::NewForm(request);
  svc::CodeOrder order{form.Params["cdkid"], form.Params["cdknum"], std::string()};
  if (order.cdkid.empty()) base::Fail(request, "请选择CDKID");
  if (order.cdknum.empty()) base::Fail(request, "请输入数量");
  CheckWord(request, order.cdkid, "CDKID");
  CheckWord(request, order.cdknum, "数量");
  order.operator_name = shared::Operator(request);

  if (auto refused = svc::OrderCodes(ctx, order)) Refused(request, *refused);
  base::Resp(request, resp::SUCCESS, "执行完成", nullptr);
}

void Action::GetCdkIdList(Request& request, const Context& ctx) {
  shared::AnswerList(request, svc::BatchDefinitions(ctx));
}

void Action::DownloadCdk(Request& request, const Context& ctx) {
  using Failure = svc::CodeFileResult::Failure;
  base::BaseForm form = base::NewForm(request);
  svc::CodeFileResult made = svc::WriteCodeFile(ctx.gm.ModelCdkInfo, form.Params["ticke"],
                                                platform::time::NowSec(*ctx.clock));
  switch (made.failure) {
    case Failure::None:
      break;
    case Failure::Query:
      // An unreachable store is not an order without codes.
      base::Resp(request, 1, "查询失败", nullptr);
    case Failure::Create:
      platform::log::PrintLine("open file is failed, err:  " + made.error);
      request.Response().SetStatus(404);
      return;
    case Failure::Write:
      platform::log::PrintLine("write file is failed, err:  " + made.error);
      request.Response().SetStatus(404);
      return;
  }
  // The answer reads its own descriptor: the file is removed when `made` goes, right after this,
  // whether the client takes the whole file, a part, or nothing.
  request.Response().ServeFileDownload(made.file->file.descriptor(), made.file->download_name);
}

}  // namespace opsdesk::app::api::gm
