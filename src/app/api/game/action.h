#pragma once
// The game console's handler object: every entry of Methods() is one endpoint under
// /system/game/. Handlers of one view live in a file of their own (server.cpp: the game-server
// register); the ones not built yet answer a "not built yet" envelope from action.cpp.
#include "library/base/base.h"
#include "platform/web/request.h"

namespace opsdesk::app::api::game {

class Action : public library::base::BaseRouter {
 public:
  static const library::base::MethodTable& Methods();
  static void BlackList(platform::web::Request& request);
  static void DelBlackList(platform::web::Request& request);
  static void DelNoticeInfo(platform::web::Request& request);
  static void DelServer(platform::web::Request& request);
  static void DelWhiteList(platform::web::Request& request);
  static void GetBlackListDetail(platform::web::Request& request);
  static void GetChatInfoList(platform::web::Request& request);
  static void GetItemLogList(platform::web::Request& request);
  static void GetLtvList(platform::web::Request& request);
  static void GetNoticeInfoDetail(platform::web::Request& request);
  static void GetOnlineNumList(platform::web::Request& request);
  static void GetRechargeStatisticsList(platform::web::Request& request);
  static void GetServerDetail(platform::web::Request& request);
  static void GetServerList(platform::web::Request& request);
  static void GetUserItemList(platform::web::Request& request);
  static void GetWhiteListDetail(platform::web::Request& request);
  static void Hour(platform::web::Request& request);
  static void HourLogin(platform::web::Request& request);
  static void Liucun(platform::web::Request& request);
  static void Lv(platform::web::Request& request);
  static void MainDate(platform::web::Request& request);
  static void NoticeInfo(platform::web::Request& request);
  static void PayLiucun(platform::web::Request& request);
  static void PlayerInfo(platform::web::Request& request);
  static void RechargeFlow(platform::web::Request& request);
  static void SaveBlackList(platform::web::Request& request);
  static void SaveNoticeInfo(platform::web::Request& request);
  static void SaveServer(platform::web::Request& request);
  static void SaveUpdateStatue(platform::web::Request& request);
  static void SaveWhiteList(platform::web::Request& request);
  static void ServerInfo(platform::web::Request& request);
  static void SetSilence(platform::web::Request& request);
  static void Vip(platform::web::Request& request);
  static void WhiteList(platform::web::Request& request);
};

}  // namespace opsdesk::app::api::game
