#pragma once
// Collection handles of the GM logs, gift codes and hero comments. Built once at start-up into
// the application context (after the client exists), read-only afterwards. The mail and
// item-modification logs share "send_mail_log", told apart by "cmd".
#include <memory>
#include <string>

#include "library/mongo/gm/records.h"
#include "library/mongo/mgo.h"
#include "platform/config/config.h"

namespace opsdesk::library::mongo::gm {

inline constexpr const char* TableCdkAddInfo = "cdk_add_info";
inline constexpr const char* TableCdkInfo = "cdk_info";
inline constexpr const char* TableCreatcdkCodeLog = "creatcdkcode_log";
inline constexpr const char* TableCreatcdkLog = "creatcdk_log";
inline constexpr const char* TableHeroComment = "hero_comment";
inline constexpr const char* TableHeroCommentLog = "hero_comment_log";
inline constexpr const char* TablePayLog = "pay_log";
inline constexpr const char* TableRechargeInfo = "user";
inline constexpr const char* TableSendMailLog = "send_mail_log";
inline constexpr const char* TableSilence = "silence_log";

struct Handles {
  Mgo ModelCdkAddInfo;
  Mgo ModelCdkInfo;
  Mgo ModelCreatcdkCodeLog;
  Mgo ModelCreatcdkLog;
  Mgo ModelHeroComment;
  Mgo ModelHeroCommentLog;
  Mgo ModelPayLog;
  Mgo ModelModifyItemLog;
  Mgo ModelSendMailLog;
  Mgo ModelSilence;
  Mgo ModelRechargeInfo;  // per-server database: ModelRechargeInfo.ServerDatabase(server_id)
};

// Builds the handles in the order above on client from "db.core" and "db.prefix". A missing key is
// not reported: it leaves an empty database name (or prefix).
Handles MakeHandles(const platform::config::Snapshot& config,
                    std::shared_ptr<platform::mongo::Pool> client);

}  // namespace opsdesk::library::mongo::gm
