// The gm area's method table; each operation lives in its own file (mail.cpp, mail_all.cpp,
// modify_item.cpp, cdk.cpp, silence.cpp, ...).
#include "app/api/gm/action.h"

#include <string>

#include "app/constants/pages.h"

namespace opsdesk::app::api::gm {

using app::Context;
using platform::web::Request;

const std::vector<app::Route>& Action::Routes() {
  namespace pg = constants::pages;
  static const std::vector<app::Route> routes = {
      {"CreatCdk", "creatcdk", &Action::CreatCdk, {pg::Cdk}},
      {"CreatCdkCode", "creatcdkcode", &Action::CreatCdkCode, {pg::CdkCode}},
      {"DownloadCdk", "downloadcdk", &Action::DownloadCdk, {pg::CdkCode}},
      {"GetCdkIdList", "getcdkidlist", &Action::GetCdkIdList, {pg::CdkCode}},
      {"GetCreatCdkCodeList", "getcreatcdkcodelist", &Action::GetCreatCdkCodeList, {pg::CdkCode}},
      {"GetCreatCdkList", "getcreatcdklist", &Action::GetCreatCdkList, {pg::Cdk}},
      {"GetPayLogList", "getpayloglist", &Action::GetPayLogList, {pg::Pay}},
      {"GetRechargeInfoList",
       "getrechargeinfolist",
       &Action::GetRechargeInfoList,
       {pg::RechargeInfo}},
      {"GetSendMailAllList", "getsendmailalllist", &Action::GetSendMailAllList, {pg::MailAll}},
      {"GetSendMailList", "getsendmaillist", &Action::GetSendMailList, {pg::Mail}},
      {"GetSendModifyItemList",
       "getsendmodifyitemlist",
       &Action::GetSendModifyItemList,
       {pg::Item}},
      {"GetSilenceList", "getsilencelist", &Action::GetSilenceList, {pg::Silence, pg::GameSilence}},
      {"HeroCommentList", "herocommentlist", &Action::HeroCommentList, {pg::HeroComment}},
      {"HeroCommentLogList", "herocommentloglist", &Action::HeroCommentLogList, {pg::HeroComment}},
      {"Pay", "pay", &Action::Pay, {pg::Pay}},
      {"SaveMailLog", "savemaillog", &Action::SaveMailLog, {pg::Mail}},
      {"SaveModifyItemLog", "savemodifyitemlog", &Action::SaveModifyItemLog, {pg::Item}},
      {"SendMail", "sendmail", &Action::SendMail, {pg::Mail}},
      {"SendMailAll", "sendmailall", &Action::SendMailAll, {pg::MailAll}},
      {"SendModifyItem", "sendmodifyitem", &Action::SendModifyItem, {pg::Item}},
      {"SetSilence", "setsilence", &Action::SetSilence, {pg::Silence}},
      {"SetSilenceHeroComment",
       "setsilenceherocomment",
       &Action::SetSilenceHeroComment,
       {pg::HeroComment}},
      {"UpdateMail", "updatemail", &Action::UpdateMail, {pg::Mail}},
      {"UpdateModifyItem", "updatemodifyitem", &Action::UpdateModifyItem, {pg::Item}},
  };
  return routes;
}

}  // namespace opsdesk::app::api::gm
