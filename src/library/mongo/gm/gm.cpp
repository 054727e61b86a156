/*
 * Builds one collection handle per GM record type, all on the given client and all in the
 * "db.core" database except the recharge one.
 */
#include "library/mongo/gm/gm.h"

namespace opsdesk::library::mongo::gm {

Handles MakeHandles(const platform::config::Snapshot& config,
                    std::shared_ptr<platform::mongo::Pool> client) {
  const std::string core = config.String("db.core");
  // Each call copies client into the new handle, so all handles share one pool, and the lambda's
  // reference captures end with this function.
  auto make = [&](const std::string& db, const char* table) { return Mgo(db, table, client); };
  Handles h;
  h.ModelCdkAddInfo = make(core, TableCdkAddInfo);
  h.ModelCdkInfo = make(core, TableCdkInfo);
  h.ModelCreatcdkCodeLog = make(core, TableCreatcdkCodeLog);
  h.ModelCreatcdkLog = make(core, TableCreatcdkLog);
  h.ModelHeroComment = make(core, TableHeroComment);
  h.ModelHeroCommentLog = make(core, TableHeroCommentLog);
  h.ModelPayLog = make(core, TablePayLog);
  // The mail and item-modification logs share one collection.
  h.ModelModifyItemLog = make(core, TableSendMailLog);
  h.ModelSendMailLog = make(core, TableSendMailLog);
  h.ModelSilence = make(core, TableSilence);
  h.ModelRechargeInfo = make(config.String("db.prefix"), TableRechargeInfo);
  return h;
}

}  // namespace opsdesk::library::mongo::gm
