// The game area's method table; each view lives in its own file (server.cpp, lists.cpp,
// retention.cpp, ...).
#include "app/api/game/action.h"

#include <string>

#include "app/constants/pages.h"

namespace opsdesk::app::api::game {

using app::Context;
using platform::web::Request;

const std::vector<app::Route>& Action::Routes() {
  namespace pg = constants::pages;
  static const std::vector<app::Route> routes = {
      {"BlackList", "blacklist", &Action::BlackList, {pg::BlackList}},
      {"DelBlackList", "delblacklist", &Action::DelBlackList, {pg::BlackList}, app::IdVariant::Any},
      {"DelNoticeInfo", "delnoticeinfo", &Action::DelNoticeInfo, {pg::Notice}, app::IdVariant::Any},
      {"DelServer", "delserver", &Action::DelServer, {pg::Server}, app::IdVariant::Any},
      {"DelWhiteList", "delwhitelist", &Action::DelWhiteList, {pg::WhiteList}, app::IdVariant::Any},
      {"GetBlackListDetail",
       "getblacklistdetail",
       &Action::GetBlackListDetail,
       {pg::BlackList},
       app::IdVariant::Get},
      {"GetChatInfoList", "getchatinfolist", &Action::GetChatInfoList, {pg::Chat}},
      {"GetItemLogList", "getitemloglist", &Action::GetItemLogList, {pg::ItemLog}},
      {"GetLtvList", "getltvlist", &Action::GetLtvList, {pg::Ltv}},
      {"GetNoticeInfoDetail",
       "getnoticeinfodetail",
       &Action::GetNoticeInfoDetail,
       {pg::Notice},
       app::IdVariant::Get},
      {"GetOnlineNumList", "getonlinenumlist", &Action::GetOnlineNumList, {pg::Online}},
      {"GetRechargeStatisticsList",
       "getrechargestatisticslist",
       &Action::GetRechargeStatisticsList,
       {pg::Recharge}},
      {"GetServerDetail",
       "getserverdetail",
       &Action::GetServerDetail,
       {pg::Server},
       app::IdVariant::Get},
      {"GetServerList",
       "getserverlist",
       &Action::GetServerList,
       // the server picker of every page that has one
       {pg::Server, pg::Mail, pg::Item, pg::MailAll, pg::Silence, pg::GameSilence, pg::HeroComment,
        pg::Pay, pg::RechargeInfo, pg::Player, pg::ItemLog, pg::Chat, pg::Recharge, pg::Retention,
        pg::Hour, pg::Ltv, pg::Lv, pg::Vip}},
      {"GetUserItemList", "getuseritemlist", &Action::GetUserItemList, {pg::Player}},
      {"GetWhiteListDetail",
       "getwhitelistdetail",
       &Action::GetWhiteListDetail,
       {pg::WhiteList},
       app::IdVariant::Get},
      {"Hour", "hour", &Action::Hour, {pg::Hour}},
      {"HourLogin", "hourlogin", &Action::HourLogin, {pg::Hour}},
      {"Liucun", "liucun", &Action::Liucun, {pg::Retention}},
      {"Lv", "lv", &Action::Lv, {pg::Lv}},
      {"MainDate", "maindate", &Action::MainDate, {pg::Daily}},
      {"NoticeInfo", "noticeinfo", &Action::NoticeInfo, {pg::Notice}},
      {"PayLiucun", "payliucun", &Action::PayLiucun, {pg::Retention}},
      {"PlayerInfo", "playerinfo", &Action::PlayerInfo, {pg::Player}},
      {"RechargeFlow", "rechargeflow", &Action::RechargeFlow, {pg::PayFlow}},
      {"SaveBlackList", "saveblacklist", &Action::SaveBlackList, {pg::BlackList}},
      {"SaveNoticeInfo", "savenoticeinfo", &Action::SaveNoticeInfo, {pg::Notice}},
      {"SaveServer", "saveserver", &Action::SaveServer, {pg::Server}},
      {"SaveUpdateStatue", "saveupdatestatue", &Action::SaveUpdateStatue, {pg::Server}},
      {"SaveWhiteList", "savewhitelist", &Action::SaveWhiteList, {pg::WhiteList}},
      {"ServerInfo", "serverinfo", &Action::ServerInfo, {pg::Server}},
      {"SetSilence", "setsilence", &Action::SetSilence, {pg::GameSilence}, app::IdVariant::Get},
      {"Vip", "vip", &Action::Vip, {pg::Vip}},
      {"WhiteList", "whitelist", &Action::WhiteList, {pg::WhiteList}},
  };
  return routes;
}

}  // namespace opsdesk::app::api::game
