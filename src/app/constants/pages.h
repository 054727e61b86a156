#pragma once
// The pages (menu urls, as the menu seeds store them) that routes are declared with. A
// non-administrator reaches a route when one of its roles grants a menu of one of the route's
// pages; a route declared with none is for administrators.
#include <string_view>

namespace opsdesk::app::constants::pages {

// Not a page: the signed-in operator's own routes (record, menus, password), open to every
// enabled operator.
inline constexpr std::string_view Own = "(own)";

inline constexpr std::string_view User = "/system/user/index";
inline constexpr std::string_view Role = "/system/role/index";
inline constexpr std::string_view Menu = "/system/menu/index";
inline constexpr std::string_view Department = "/system/department/index";
inline constexpr std::string_view Config = "/system/config/index";
inline constexpr std::string_view Log = "/system/log/index";

inline constexpr std::string_view Server = "/system/game/server.html";
inline constexpr std::string_view Daily = "/system/game/daily.html";
inline constexpr std::string_view Recharge = "/system/game/recharge.html";
inline constexpr std::string_view PayFlow = "/system/game/payflow.html";
inline constexpr std::string_view Retention = "/system/game/retention.html";
inline constexpr std::string_view Hour = "/system/game/hour.html";
inline constexpr std::string_view Ltv = "/system/game/ltv.html";
inline constexpr std::string_view Lv = "/system/game/lv.html";
inline constexpr std::string_view Vip = "/system/game/vip.html";
inline constexpr std::string_view Player = "/system/game/player.html";
inline constexpr std::string_view ItemLog = "/system/game/itemlog.html";
inline constexpr std::string_view Chat = "/system/game/chat.html";
inline constexpr std::string_view Online = "/system/game/online.html";
inline constexpr std::string_view WhiteList = "/system/game/whitelist.html";
inline constexpr std::string_view BlackList = "/system/game/blacklist.html";
inline constexpr std::string_view Notice = "/system/game/notice.html";
inline constexpr std::string_view GameSilence = "/system/game/silence.html";

inline constexpr std::string_view Mail = "/system/gm/mail.html";
inline constexpr std::string_view Item = "/system/gm/item.html";
inline constexpr std::string_view MailAll = "/system/gm/mailall.html";
inline constexpr std::string_view Silence = "/system/gm/silence.html";
inline constexpr std::string_view HeroComment = "/system/gm/herocomment.html";
inline constexpr std::string_view Pay = "/system/gm/pay.html";
inline constexpr std::string_view RechargeInfo = "/system/gm/rechargeinfo.html";
inline constexpr std::string_view Cdk = "/system/gm/cdk.html";
inline constexpr std::string_view CdkCode = "/system/gm/cdkcode.html";

}  // namespace opsdesk::app::constants::pages
