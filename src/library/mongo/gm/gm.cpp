#include "library/mongo/gm/gm.h"

namespace opsdesk::library::mongo::gm {

std::string CdkAddInfoTablbeName, CdkInfoTablbeName, CreatcdkCodeLogTablbeName,
    CreatcdkLogTablbeName, HeroCommentTablbeName, HeroCommentLogTablbeName, ModifyItemLogTablbeName,
    PayLogTablbeName, SendMailLogTablbeName, SilenceTablbeName, RechargeInfoTablbeName;

Mgo ModelCdkAddInfo, ModelCdkInfo, ModelCreatcdkCodeLog, ModelCreatcdkLog, ModelHeroComment,
    ModelHeroCommentLog, ModelPayLog, ModelModifyItemLog, ModelSendMailLog, ModelSilence,
    ModelRechargeInfo;

void Init(const platform::config::Snapshot& config) {
  auto read = [&](const char* key, std::string& keep) {
    keep = config.String(key);
    return keep;
  };
  ModelCdkAddInfo = Mgo(read("db.core", CdkAddInfoTablbeName), TableCdkAddInfo);
  ModelCdkInfo = Mgo(read("db.core", CdkInfoTablbeName), TableCdkInfo);
  ModelCreatcdkCodeLog = Mgo(read("db.core", CreatcdkCodeLogTablbeName), TableCreatcdkCodeLog);
  ModelCreatcdkLog = Mgo(read("db.core", CreatcdkLogTablbeName), TableCreatcdkLog);
  ModelHeroComment = Mgo(read("db.core", HeroCommentTablbeName), TableHeroComment);
  ModelHeroCommentLog = Mgo(read("db.core", HeroCommentLogTablbeName), TableHeroCommentLog);
  ModelPayLog = Mgo(read("db.core", PayLogTablbeName), TablePayLog);
  // Both send-mail-log handles use the one value read for the mail log.
  read("db.core", ModifyItemLogTablbeName);
  read("db.core", SendMailLogTablbeName);
  ModelModifyItemLog = Mgo(SendMailLogTablbeName, TableSendMailLog);
  ModelSendMailLog = Mgo(SendMailLogTablbeName, TableSendMailLog);
  ModelSilence = Mgo(read("db.core", SilenceTablbeName), TableSilence);
  ModelRechargeInfo = Mgo(read("db.prefix", RechargeInfoTablbeName), TableRechargeInfo);
}

}  // namespace opsdesk::library::mongo::gm
