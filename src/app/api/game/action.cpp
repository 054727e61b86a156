// The game area's method table; each view lives in its own file (server.cpp, lists.cpp,
// retention.cpp, ...).
#include "app/api/game/action.h"

#include <string>

namespace opsdesk::app::api::game {

using app::Context;
using platform::web::Request;

const std::vector<app::Route>& Action::Routes() {
  static const std::vector<app::Route> routes = {
      {"BlackList", "blacklist", &Action::BlackList},
      {"DelBlackList", "delblacklist", &Action::DelBlackList, app::IdVariant::Any},
      {"DelNoticeInfo", "delnoticeinfo", &Action::DelNoticeInfo, app::IdVariant::Any},
      {"DelServer", "delserver", &Action::DelServer, app::IdVariant::Any},
      {"DelWhiteList", "delwhitelist", &Action::DelWhiteList, app::IdVariant::Any},
      {"GetBlackListDetail", "getblacklistdetail", &Action::GetBlackListDetail,
       app::IdVariant::Get},
      {"GetChatInfoList", "getchatinfolist", &Action::GetChatInfoList},
      {"GetItemLogList", "getitemloglist", &Action::GetItemLogList},
      {"GetLtvList", "getltvlist", &Action::GetLtvList},
      {"GetNoticeInfoDetail", "getnoticeinfodetail", &Action::GetNoticeInfoDetail,
       app::IdVariant::Get},
      {"GetOnlineNumList", "getonlinenumlist", &Action::GetOnlineNumList},
      {"GetRechargeStatisticsList", "getrechargestatisticslist",
       &Action::GetRechargeStatisticsList},
      {"GetServerDetail", "getserverdetail", &Action::GetServerDetail, app::IdVariant::Get},
      {"GetServerList", "getserverlist", &Action::GetServerList},
      {"GetUserItemList", "getuseritemlist", &Action::GetUserItemList},
      {"GetWhiteListDetail", "getwhitelistdetail", &Action::GetWhiteListDetail,
       app::IdVariant::Get},
      {"Hour", "hour", &Action::Hour},
      {"HourLogin", "hourlogin", &Action::HourLogin},
      {"Liucun", "liucun", &Action::Liucun},
      {"Lv", "lv", &Action::Lv},
      {"MainDate", "maindate", &Action::MainDate},
      {"NoticeInfo", "noticeinfo", &Action::NoticeInfo},
      {"PayLiucun", "payliucun", &Action::PayLiucun},
      {"PlayerInfo", "playerinfo", &Action::PlayerInfo},
      {"RechargeFlow", "rechargeflow", &Action::RechargeFlow},
      {"SaveBlackList", "saveblacklist", &Action::SaveBlackList},
      {"SaveNoticeInfo", "savenoticeinfo", &Action::SaveNoticeInfo},
      {"SaveServer", "saveserver", &Action::SaveServer},
      {"SaveUpdateStatue", "saveupdatestatue", &Action::SaveUpdateStatue},
      {"SaveWhiteList", "savewhitelist", &Action::SaveWhiteList},
      {"ServerInfo", "serverinfo", &Action::ServerInfo},
      {"SetSilence", "setsilence", &Action::SetSilence, app::IdVariant::Get},
      {"Vip", "vip", &Action::Vip},
      {"WhiteList", "whitelist", &Action::WhiteList},
  };
  return routes;
}

}  // namespace opsdesk::app::api::game
