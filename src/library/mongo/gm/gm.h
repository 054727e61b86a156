#pragma once
// Collection handles of the GM logs, gift codes and hero comments. Built once by Init during
// start-up (after the client exists), read-only afterwards. The mail and item-modification logs
// share "send_mail_log", told apart by "cmd".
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

extern std::string CdkAddInfoTablbeName, CdkInfoTablbeName, CreatcdkCodeLogTablbeName,
    CreatcdkLogTablbeName, HeroCommentTablbeName, HeroCommentLogTablbeName, ModifyItemLogTablbeName,
    PayLogTablbeName, SendMailLogTablbeName, SilenceTablbeName, RechargeInfoTablbeName;

extern Mgo ModelCdkAddInfo;
extern Mgo ModelCdkInfo;
extern Mgo ModelCreatcdkCodeLog;
extern Mgo ModelCreatcdkLog;
extern Mgo ModelHeroComment;
extern Mgo ModelHeroCommentLog;
extern Mgo ModelPayLog;
extern Mgo ModelModifyItemLog;
extern Mgo ModelSendMailLog;
extern Mgo ModelSilence;
extern Mgo ModelRechargeInfo;  // per-server database: ModelRechargeInfo.ServerDatabase(server_id)

// Builds the handles in the order above from "db.core" and "db.prefix". A missing key is not
// reported: it leaves an empty database name (or prefix).
void Init(const platform::config::Snapshot& config);

}  // namespace opsdesk::library::mongo::gm
