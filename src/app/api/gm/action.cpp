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
      {"CreatCdk", &Action::CreatCdk, {pg::Cdk}},
      {"CreatCdkCode", &Action::CreatCdkCode, {pg::CdkCode}},
      {"DownloadCdk", &Action::DownloadCdk, {pg::CdkCode}},
      {"GetCdkIdList", &Action::GetCdkIdList, {pg::CdkCode}},
      {"GetCreatCdkCodeList", &Action::GetCreatCdkCodeList, {pg::CdkCode}},
      {"GetCreatCdkList", &Action::GetCreatCdkList, {pg::Cdk}},
      {"GetPayLogList", &Action::GetPayLogList, {pg::Pay}},
      {"GetRechargeInfoList", &Action::GetRechargeInfoList, {pg::RechargeInfo}},
      {"GetSendMailAllList", &Action::GetSendMailAllList, {pg::MailAll}},
      {"GetSendMailList", &Action::GetSendMailList, {pg::Mail}},
      {"GetSendModifyItemList", &Action::GetSendModifyItemList, {pg::Item}},
      {"GetSilenceList", &Action::GetSilenceList, {pg::Silence, pg::GameSilence}},
      {"HeroCommentList", &Action::HeroCommentList, {pg::HeroComment}},
      {"HeroCommentLogList", &Action::HeroCommentLogList, {pg::HeroComment}},
      {"Pay", &Action::Pay, {pg::Pay}},
      {"SaveMailLog", &Action::SaveMailLog, {pg::Mail}},
      {"SaveModifyItemLog", &Action::SaveModifyItemLog, {pg::Item}},
      {"SendMail", &Action::SendMail, {pg::Mail}},
      {"SendMailAll", &Action::SendMailAll, {pg::MailAll}},
      {"SendModifyItem", &Action::SendModifyItem, {pg::Item}},
      {"SetSilence", &Action::SetSilence, {pg::Silence}},
      {"SetSilenceHeroComment", &Action::SetSilenceHeroComment, {pg::HeroComment}},
      {"UpdateMail", &Action::UpdateMail, {pg::Mail}},
      {"UpdateModifyItem", &Action::UpdateModifyItem, {pg::Item}},
  };
  return routes;
}

}  // namespace opsdesk::app::api::gm
