// The gm area's method table; each operation lives in its own file (mail.cpp, mail_all.cpp,
// modify_item.cpp, cdk.cpp, silence.cpp, ...).
#include "app/api/gm/action.h"

#include <string>

namespace opsdesk::app::api::gm {

using app::Context;
using platform::web::Request;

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

}  // namespace opsdesk::app::api::gm
