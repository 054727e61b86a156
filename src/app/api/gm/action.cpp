// The gm area's method table; each operation lives in its own file (mail.cpp, mail_all.cpp,
// modify_item.cpp, cdk.cpp, silence.cpp, ...), each list view in views.cpp.
#include "app/api/gm/action.h"

#include <string>

#include "app/api/gm/views.h"
#include "app/api/shared/list_view.h"
#include "app/constants/pages.h"

namespace opsdesk::app::api::gm {

using app::Context;
using platform::web::Request;

// The table is built on the first call and kept in a function-local static, so every later call
// returns the same vector; the language runs that first build once, even with concurrent callers.
const std::vector<app::Route>& Action::Routes() {
  namespace pg = constants::pages;
  // Each entry gives the endpoint name, its handler and its page constant; several endpoints share
  // a page, such as SendMail, SaveMailLog and UpdateMail under pg::Mail. WithViews joins these
  // entries with the list-view routes from ListViews().
  static const std::vector<app::Route> routes = shared::WithViews(
      {
          {"CreatCdk", &Action::CreatCdk, {pg::Cdk}},
          {"CreatCdkCode", &Action::CreatCdkCode, {pg::CdkCode}},
          {"DownloadCdk", &Action::DownloadCdk, {pg::CdkCode}},
          {"GetCdkIdList", &Action::GetCdkIdList, {pg::CdkCode}},
          {"GetRechargeInfoList", &Action::GetRechargeInfoList, {pg::RechargeInfo}},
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
      },
      ListViews());
  // The reference stays valid for the rest of the program, since it points at the static table.
  return routes;
}

}  // namespace opsdesk::app::api::gm
