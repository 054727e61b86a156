// The game area's method table. The game-server register lives in server.cpp; the methods below
// that still answer "not built yet" are the views that later work adds.
#include "app/api/game/action.h"

#include <string>

namespace opsdesk::app::api::game {

using platform::web::Request;

namespace {
[[noreturn]] void NotBuilt(Request& request, const char* method) {
  library::base::Error(request, std::string("not built yet: game.") + method);
}
}  // namespace

const library::base::MethodTable& Action::Methods() {
  static const library::base::MethodTable table = {
      {"BlackList", &Action::BlackList},
      {"DelBlackList", &Action::DelBlackList},
      {"DelNoticeInfo", &Action::DelNoticeInfo},
      {"DelServer", &Action::DelServer},
      {"DelWhiteList", &Action::DelWhiteList},
      {"GetBlackListDetail", &Action::GetBlackListDetail},
      {"GetChatInfoList", &Action::GetChatInfoList},
      {"GetItemLogList", &Action::GetItemLogList},
      {"GetLtvList", &Action::GetLtvList},
      {"GetNoticeInfoDetail", &Action::GetNoticeInfoDetail},
      {"GetOnlineNumList", &Action::GetOnlineNumList},
      {"GetRechargeStatisticsList", &Action::GetRechargeStatisticsList},
      {"GetServerDetail", &Action::GetServerDetail},
      {"GetServerList", &Action::GetServerList},
      {"GetUserItemList", &Action::GetUserItemList},
      {"GetWhiteListDetail", &Action::GetWhiteListDetail},
      {"Hour", &Action::Hour},
      {"HourLogin", &Action::HourLogin},
      {"Liucun", &Action::Liucun},
      {"Lv", &Action::Lv},
      {"MainDate", &Action::MainDate},
      {"NoticeInfo", &Action::NoticeInfo},
      {"PayLiucun", &Action::PayLiucun},
      {"PlayerInfo", &Action::PlayerInfo},
      {"RechargeFlow", &Action::RechargeFlow},
      {"SaveBlackList", &Action::SaveBlackList},
      {"SaveNoticeInfo", &Action::SaveNoticeInfo},
      {"SaveServer", &Action::SaveServer},
      {"SaveUpdateStatue", &Action::SaveUpdateStatue},
      {"SaveWhiteList", &Action::SaveWhiteList},
      {"ServerInfo", &Action::ServerInfo},
      {"SetSilence", &Action::SetSilence},
      {"Vip", &Action::Vip},
      {"WhiteList", &Action::WhiteList},
  };
  return table;
}

void Action::BlackList(Request& request) { NotBuilt(request, "BlackList"); }
void Action::DelBlackList(Request& request) { NotBuilt(request, "DelBlackList"); }
void Action::DelNoticeInfo(Request& request) { NotBuilt(request, "DelNoticeInfo"); }
void Action::DelWhiteList(Request& request) { NotBuilt(request, "DelWhiteList"); }
void Action::GetBlackListDetail(Request& request) { NotBuilt(request, "GetBlackListDetail"); }
void Action::GetChatInfoList(Request& request) { NotBuilt(request, "GetChatInfoList"); }
void Action::GetItemLogList(Request& request) { NotBuilt(request, "GetItemLogList"); }
void Action::GetLtvList(Request& request) { NotBuilt(request, "GetLtvList"); }
void Action::GetNoticeInfoDetail(Request& request) { NotBuilt(request, "GetNoticeInfoDetail"); }
void Action::GetOnlineNumList(Request& request) { NotBuilt(request, "GetOnlineNumList"); }
void Action::GetRechargeStatisticsList(Request& request) {
  NotBuilt(request, "GetRechargeStatisticsList");
}
void Action::GetUserItemList(Request& request) { NotBuilt(request, "GetUserItemList"); }
void Action::GetWhiteListDetail(Request& request) { NotBuilt(request, "GetWhiteListDetail"); }
void Action::Hour(Request& request) { NotBuilt(request, "Hour"); }
void Action::HourLogin(Request& request) { NotBuilt(request, "HourLogin"); }
void Action::Liucun(Request& request) { NotBuilt(request, "Liucun"); }
void Action::Lv(Request& request) { NotBuilt(request, "Lv"); }
void Action::MainDate(Request& request) { NotBuilt(request, "MainDate"); }
void Action::NoticeInfo(Request& request) { NotBuilt(request, "NoticeInfo"); }
void Action::PayLiucun(Request& request) { NotBuilt(request, "PayLiucun"); }
void Action::PlayerInfo(Request& request) { NotBuilt(request, "PlayerInfo"); }
void Action::RechargeFlow(Request& request) { NotBuilt(request, "RechargeFlow"); }
void Action::SaveBlackList(Request& request) { NotBuilt(request, "SaveBlackList"); }
void Action::SaveNoticeInfo(Request& request) { NotBuilt(request, "SaveNoticeInfo"); }
void Action::SaveWhiteList(Request& request) { NotBuilt(request, "SaveWhiteList"); }
void Action::SetSilence(Request& request) { NotBuilt(request, "SetSilence"); }
void Action::Vip(Request& request) { NotBuilt(request, "Vip"); }
void Action::WhiteList(Request& request) { NotBuilt(request, "WhiteList"); }

}  // namespace opsdesk::app::api::game
