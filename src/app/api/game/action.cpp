// The game area's method table; each view lives in its own file (server.cpp, lists.cpp,
// retention.cpp, ...).
#include "app/api/game/action.h"

#include <string>

#include "app/api/game/views.h"
#include "app/api/shared/list_view.h"
#include "app/constants/pages.h"

namespace opsdesk::app::api::game {

using app::Context;
using platform::web::Request;

// Builds the table on the first call by passing the hand-written routes and ListViews() to
// shared::WithViews. Later calls return the same vector.
const std::vector<app::Route>& Action::Routes() {
  namespace pg = constants::pages;
  // Each entry gives the route name, the handler, the pages that use it, and an optional
  // IdVariant. The four Del routes take IdVariant::Any. The four detail routes and SetSilence take
  // IdVariant::Get. The rest leave it out. Entries are kept in name order, one for each of the 31
  // handlers that action.h declares besides Routes(). A new handler needs both a declaration there
  // and an entry here. GetServerList lists every page with a server picker, so a new page with a
  // picker must be added to it.
  static const std::vector<app::Route> routes = shared::WithViews(
      {
          {"DelBlackList", &Action::DelBlackList, {pg::BlackList}, app::IdVariant::Any},
          {"DelNoticeInfo", &Action::DelNoticeInfo, {pg::Notice}, app::IdVariant::Any},
          {"DelServer", &Action::DelServer, {pg::Server}, app::IdVariant::Any},
          {"DelWhiteList", &Action::DelWhiteList, {pg::WhiteList}, app::IdVariant::Any},
          {"GetBlackListDetail", &Action::GetBlackListDetail, {pg::BlackList}, app::IdVariant::Get},
          {"GetChatInfoList", &Action::GetChatInfoList, {pg::Chat}},
          {"GetItemLogList", &Action::GetItemLogList, {pg::ItemLog}},
          {"GetLtvList", &Action::GetLtvList, {pg::Ltv}},
          {"GetNoticeInfoDetail", &Action::GetNoticeInfoDetail, {pg::Notice}, app::IdVariant::Get},
          {"GetOnlineNumList", &Action::GetOnlineNumList, {pg::Online}},
          {"GetRechargeStatisticsList", &Action::GetRechargeStatisticsList, {pg::Recharge}},
          {"GetServerDetail", &Action::GetServerDetail, {pg::Server}, app::IdVariant::Get},
          {"GetServerList",
           &Action::GetServerList,
           // the server picker of every page that has one
           {pg::Server, pg::Mail, pg::Item, pg::MailAll, pg::Silence, pg::GameSilence,
            pg::HeroComment, pg::Pay, pg::RechargeInfo, pg::Player, pg::ItemLog, pg::Chat,
            pg::Recharge, pg::Retention, pg::Hour, pg::Ltv, pg::Lv, pg::Vip}},
          {"GetUserItemList", &Action::GetUserItemList, {pg::Player}},
          {"GetWhiteListDetail", &Action::GetWhiteListDetail, {pg::WhiteList}, app::IdVariant::Get},
          {"Hour", &Action::Hour, {pg::Hour}},
          {"HourLogin", &Action::HourLogin, {pg::Hour}},
          {"Liucun", &Action::Liucun, {pg::Retention}},
          {"Lv", &Action::Lv, {pg::Lv}},
          {"MainDate", &Action::MainDate, {pg::Daily}},
          {"PayLiucun", &Action::PayLiucun, {pg::Retention}},
          {"PlayerInfo", &Action::PlayerInfo, {pg::Player}},
          {"RechargeFlow", &Action::RechargeFlow, {pg::PayFlow}},
          {"SaveBlackList", &Action::SaveBlackList, {pg::BlackList}},
          {"SaveNoticeInfo", &Action::SaveNoticeInfo, {pg::Notice}},
          {"SaveServer", &Action::SaveServer, {pg::Server}},
          {"SaveUpdateStatue", &Action::SaveUpdateStatue, {pg::Server}},
          {"SaveWhiteList", &Action::SaveWhiteList, {pg::WhiteList}},
          {"ServerInfo", &Action::ServerInfo, {pg::Server}},
          {"SetSilence", &Action::SetSilence, {pg::GameSilence}, app::IdVariant::Get},
          {"Vip", &Action::Vip, {pg::Vip}},
      },
      ListViews());
  // The function-local static is initialised once, even when first calls run concurrently, so
  // every caller shares one table and it is never rebuilt.
  return routes;
}

}  // namespace opsdesk::app::api::game
