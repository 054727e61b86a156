#pragma once
// Collection handles of the game's records and of the back-office's game-side records. Built once
// at start-up into the application context (after the client exists), read-only afterwards.
//   "db.core":   registration, login, payment and account logs; server list, white/black lists,
//                notices
//   "db.prefix": prefix of each game server's database (prefix + server_id): "user", "itemLog"
//   "db.login":  statistics results (per server: collection + "_" + server_id)
#include <cstddef>
#include <memory>
#include <string>

#include "library/mongo/gameinfo/records.h"
#include "library/mongo/mgo.h"
#include "platform/config/config.h"

namespace opsdesk::library::mongo::gameinfo {

inline constexpr const char* TableBlackList = "black_user_list";
inline constexpr const char* TableItemlog = "itemLog";
inline constexpr const char* TableHour = "hour";
inline constexpr const char* TableHourLogin = "hour_login";
inline constexpr const char* TableLtv = "ltv";
inline constexpr const char* TableLogLogin = "logLogin";
inline constexpr const char* TablePayLiucun = "payluncun";
inline constexpr const char* TableLogRegister = "logRegister";
inline constexpr const char* TableLiucun = "luncun";
inline constexpr const char* TableZelkUser = "user";
inline constexpr const char* TableStatisticalRecharge = "statistical_recharge";
inline constexpr const char* TableNoticeInfo = "notice_info";
inline constexpr const char* TablePay = "pay";
inline constexpr const char* TableServer = "server_info";
inline constexpr const char* TableUserInfo = "user_info";
inline constexpr const char* TableWhiteList = "white_user_list";

// The handles of the game's records and of the game-side records, each an Mgo on the one client.
struct Handles {
  Mgo ModelBlackList;
  Mgo ModelItemlog;  // per-server database: ModelItemlog.ServerDatabase(server_id)
  Mgo ModelHour;
  Mgo ModelHourLogin;
  Mgo ModelLtv;
  Mgo ModeLogin;
  Mgo ModelPayLiucun;
  Mgo ModelRegister;
  Mgo ModelLiucun;
  Mgo ModelZelkUser;  // per-server database
  Mgo ModelStatisticalRecharge;
  Mgo ModelNoticeInfo;
  Mgo ModelPay;
  Mgo ModelServer;
  Mgo ModelUserInfo;
  Mgo ModelWhiteList;
};

// Builds the handles in the order above on client, each reading its key from config. A missing
// key is not reported: it leaves an empty database name (or prefix) in that key's handles. Each
// handle sends up to inline_ids player ids with a query (Mgo::inline_ids()).
Handles MakeHandles(const platform::config::Snapshot& config,
                    std::shared_ptr<platform::mongo::Pool> client,
                    std::size_t inline_ids = kDefaultInlineIds);

}  // namespace opsdesk::library::mongo::gameinfo
