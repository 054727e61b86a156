// The gm area's method table. Mail to players lives in mail.cpp, gift codes in cdk.cpp; the
// methods below that still answer "not built yet" are the GM operations that later work adds.
#include "app/api/gm/action.h"

#include <string>

namespace opsdesk::app::api::gm {

using app::Context;
using platform::web::Request;

namespace {
[[noreturn]] void NotBuilt(Request& request, const char* method) {
  library::base::Error(request, std::string("not built yet: gm.") + method);
}
}  // namespace

const std::vector<app::Route>& Action::Routes() {
  static const std::vector<app::Route> routes = {
      {"CreatCdk", "creatcdk", &Action::CreatCdk},
      {"CreatCdkCode", "creatcdkcode", &Action::CreatCdkCode},
      {"DownloadCdk", "downloadcdk", &Action::DownloadCdk},
      {"GetCdkIdList", "getcdkidlist", &Action::GetCdkIdList},
      {"GetCreatCdkCodeList", "getcreatcdkcodelist", &Action::GetCreatCdkCodeList},
      {"GetCreatCdkList", "getcreatcdklist", &Action::GetCreatCdkList},
      {"GetPayLogList", "getpayloglist", &Action::GetPayLogList},
      {"GetRechargeInfoList", "getrechargeinfolist", &Action::GetRechargeInfoList},
      {"GetSendMailAllList", "getsendmailalllist", &Action::GetSendMailAllList},
      {"GetSendMailList", "getsendmaillist", &Action::GetSendMailList},
      {"GetSendModifyItemList", "getsendmodifyitemlist", &Action::GetSendModifyItemList},
      {"GetSilenceList", "getsilencelist", &Action::GetSilenceList},
      {"HeroCommentList", "herocommentlist", &Action::HeroCommentList},
      {"HeroCommentLogList", "herocommentloglist", &Action::HeroCommentLogList},
      {"Pay", "pay", &Action::Pay},
      {"SaveMailLog", "savemaillog", &Action::SaveMailLog},
      {"SaveModifyItemLog", "savemodifyitemlog", &Action::SaveModifyItemLog},
      {"SendMail", "sendmail", &Action::SendMail},
      {"SendMailAll", "sendmailall", &Action::SendMailAll},
      {"SendModifyItem", "sendmodifyitem", &Action::SendModifyItem},
      {"SetSilence", "setsilence", &Action::SetSilence},
      {"SetSilenceHeroComment", "setsilenceherocomment", &Action::SetSilenceHeroComment},
      {"UpdateMail", "updatemail", &Action::UpdateMail},
      {"UpdateModifyItem", "updatemodifyitem", &Action::UpdateModifyItem},
  };
  return routes;
}

void Action::GetSendMailAllList(Request& request, const Context&) {
  NotBuilt(request, "GetSendMailAllList");
}
void Action::GetSendModifyItemList(Request& request, const Context&) {
  NotBuilt(request, "GetSendModifyItemList");
}
void Action::SaveModifyItemLog(Request& request, const Context&) {
  NotBuilt(request, "SaveModifyItemLog");
}
void Action::SendMailAll(Request& request, const Context&) { NotBuilt(request, "SendMailAll"); }
void Action::SendModifyItem(Request& request, const Context&) {
  NotBuilt(request, "SendModifyItem");
}
void Action::UpdateModifyItem(Request& request, const Context&) {
  NotBuilt(request, "UpdateModifyItem");
}

}  // namespace opsdesk::app::api::gm
