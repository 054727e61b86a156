#include "library/mongo/gameinfo/gameinfo.h"

namespace opsdesk::library::mongo::gameinfo {

std::string BlackListTablbeName, HourTablbeName, HourLoginTablbeName, LtvTablbeName,
    LogLoginTablbeName, PayLiucunTablbeName, LogRegisterTablbeName, LiucunTablbeName,
    ZelkUserTablbeName, StatisticalRechargeTablbeName, NoticeInfoTablbeName, PayTablbeName,
    ServerTablbeName, UserInfoTablbeName, WhiteListTablbeName;

Mgo ModelBlackList, ModelItemlog, ModelHour, ModelHourLogin, ModelLtv, ModeLogin, ModelPayLiucun,
    ModelRegister, ModelLiucun, ModelZelkUser, ModelStatisticalRecharge, ModelNoticeInfo, ModelPay,
    ModelServer, ModelUserInfo, ModelWhiteList;

void Init(const platform::config::Snapshot& config) {
  auto make = [&](const char* key, const char* table, std::string* keep) {
    std::string db = config.String(key);
    if (keep) *keep = db;
    return Mgo(db, table);
  };
  ModelBlackList = make("db.core", TableBlackList, &BlackListTablbeName);
  ModelItemlog = make("db.prefix", TableItemlog, nullptr);
  ModelHour = make("db.login", TableHour, &HourTablbeName);
  ModelHourLogin = make("db.login", TableHourLogin, &HourLoginTablbeName);
  ModelLtv = make("db.login", TableLtv, &LtvTablbeName);
  ModeLogin = make("db.core", TableLogLogin, &LogLoginTablbeName);
  ModelPayLiucun = make("db.login", TablePayLiucun, &PayLiucunTablbeName);
  ModelRegister = make("db.core", TableLogRegister, &LogRegisterTablbeName);
  ModelLiucun = make("db.login", TableLiucun, &LiucunTablbeName);
  ModelZelkUser = make("db.prefix", TableZelkUser, &ZelkUserTablbeName);
  ModelStatisticalRecharge =
      make("db.login", TableStatisticalRecharge, &StatisticalRechargeTablbeName);
  ModelNoticeInfo = make("db.core", TableNoticeInfo, &NoticeInfoTablbeName);
  ModelPay = make("db.core", TablePay, &PayTablbeName);
  ModelServer = make("db.core", TableServer, &ServerTablbeName);
  ModelUserInfo = make("db.core", TableUserInfo, &UserInfoTablbeName);
  ModelWhiteList = make("db.core", TableWhiteList, &WhiteListTablbeName);
}

}  // namespace opsdesk::library::mongo::gameinfo
