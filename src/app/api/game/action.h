/*
 * Declares the game console's handler object. Every member is a static function that takes the
 * request and the shared context, so nothing is kept on an instance. Whatever the handlers share
 * comes through the context. Routes() is the only place where a handler gets its name and the
 * pages that may call it.
 */
#pragma once
// The game console's handler object: every entry of Routes() is one endpoint under
// /system/game/. Handlers of one view live in a file of their own (server.cpp: the game-server
// register); the list views are descriptions (views.cpp).
#include <vector>

#include "app/context/route.h"
#include "library/base/base.h"
#include "platform/web/request.h"

namespace opsdesk::app::api::game {

// Only static members are declared here, so the routes refer to the handlers as plain function
// pointers.
class Action : public library::base::BaseRouter {
 public:
  // Every endpoint of the area, in one table.
  static const std::vector<app::Route>& Routes();
  // DelBlackList, DelNoticeInfo and DelWhiteList answer OpResult 0 with the deleted count, or 1
  // with 0 when the store refuses the delete.
  static void DelBlackList(platform::web::Request& request, const app::Context& ctx);
  static void DelNoticeInfo(platform::web::Request& request, const app::Context& ctx);
  static void DelServer(platform::web::Request& request, const app::Context& ctx);
  static void DelWhiteList(platform::web::Request& request, const app::Context& ctx);
  static void GetBlackListDetail(platform::web::Request& request, const app::Context& ctx);
  // GetChatInfoList and GetOnlineNumList read from Redis. Before its query, the chat list refuses
  // a server id that fails CheckServerDatabase, or a chat type containing blanks or control
  // characters.
  static void GetChatInfoList(platform::web::Request& request, const app::Context& ctx);
  // GetItemLogList audits the item flow only when both uid and itemId are given.
  static void GetItemLogList(platform::web::Request& request, const app::Context& ctx);
  static void GetLtvList(platform::web::Request& request, const app::Context& ctx);
  static void GetNoticeInfoDetail(platform::web::Request& request, const app::Context& ctx);
  static void GetOnlineNumList(platform::web::Request& request, const app::Context& ctx);
  static void GetRechargeStatisticsList(platform::web::Request& request, const app::Context& ctx);
  static void GetServerDetail(platform::web::Request& request, const app::Context& ctx);
  static void GetServerList(platform::web::Request& request, const app::Context& ctx);
  static void GetUserItemList(platform::web::Request& request, const app::Context& ctx);
  static void GetWhiteListDetail(platform::web::Request& request, const app::Context& ctx);
  // Hour and HourLogin run the same view and differ only in the HourlySource they pass.
  static void Hour(platform::web::Request& request, const app::Context& ctx);
  static void HourLogin(platform::web::Request& request, const app::Context& ctx);
  static void Liucun(platform::web::Request& request, const app::Context& ctx);
  static void Lv(platform::web::Request& request, const app::Context& ctx);
  static void MainDate(platform::web::Request& request, const app::Context& ctx);
  static void PayLiucun(platform::web::Request& request, const app::Context& ctx);
  // PlayerInfo picks its key from the posted form: uid as nickname, else sdkuid, else openid. When
  // all three are empty, it answers an empty page.
  static void PlayerInfo(platform::web::Request& request, const app::Context& ctx);
  static void RechargeFlow(platform::web::Request& request, const app::Context& ctx);
  // SaveBlackList, SaveNoticeInfo and SaveWhiteList read form fields only, and answer OpResult 0
  // on success or 1 on failure.
  static void SaveBlackList(platform::web::Request& request, const app::Context& ctx);
  static void SaveNoticeInfo(platform::web::Request& request, const app::Context& ctx);
  static void SaveServer(platform::web::Request& request, const app::Context& ctx);
  static void SaveUpdateStatue(platform::web::Request& request, const app::Context& ctx);
  static void SaveWhiteList(platform::web::Request& request, const app::Context& ctx);
  static void ServerInfo(platform::web::Request& request, const app::Context& ctx);
  static void SetSilence(platform::web::Request& request, const app::Context& ctx);
  static void Vip(platform::web::Request& request, const app::Context& ctx);
};

}  // namespace opsdesk::app::api::game
