// The game area's method table. The game-server register lives in server.cpp; the methods below
// that still answer "not built yet" are the views that later work adds.
#include "app/api/game/action.h"

#include <string>

namespace opsdesk::app::api::game {

using app::Context;
using platform::web::Request;

namespace {
[[noreturn]] void NotBuilt(Request& request, const char* method) {
  library::base::Error(request, std::string("not built yet: game.") + method);
}
}  // namespace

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

void Action::BlackList(Request& request, const Context&) { NotBuilt(request, "BlackList"); }
void Action::DelBlackList(Request& request, const Context&) { NotBuilt(request, "DelBlackList"); }
void Action::DelNoticeInfo(Request& request, const Context&) { NotBuilt(request, "DelNoticeInfo"); }
void Action::DelWhiteList(Request& request, const Context&) { NotBuilt(request, "DelWhiteList"); }
void Action::GetBlackListDetail(Request& request, const Context&) {
  NotBuilt(request, "GetBlackListDetail");
}
void Action::GetNoticeInfoDetail(Request& request, const Context&) {
  NotBuilt(request, "GetNoticeInfoDetail");
}
void Action::GetWhiteListDetail(Request& request, const Context&) {
  NotBuilt(request, "GetWhiteListDetail");
}
void Action::NoticeInfo(Request& request, const Context&) { NotBuilt(request, "NoticeInfo"); }
void Action::SaveBlackList(Request& request, const Context&) { NotBuilt(request, "SaveBlackList"); }
void Action::SaveNoticeInfo(Request& request, const Context&) {
  NotBuilt(request, "SaveNoticeInfo");
}
void Action::SaveWhiteList(Request& request, const Context&) { NotBuilt(request, "SaveWhiteList"); }
void Action::SetSilence(Request& request, const Context&) { NotBuilt(request, "SetSilence"); }
void Action::WhiteList(Request& request, const Context&) { NotBuilt(request, "WhiteList"); }

}  // namespace opsdesk::app::api::game
