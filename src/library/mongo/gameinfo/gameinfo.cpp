/*
 * Builds all sixteen collection handles from one config snapshot and one client. The database of
 * each handle is the text under one of three keys, "db.core", "db.login" or "db.prefix", read
 * through config.String, and every handle gets the same inline-ids limit.
 */
#include "library/mongo/gameinfo/gameinfo.h"

#include <utility>

namespace opsdesk::library::mongo::gameinfo {

Handles MakeHandles(const platform::config::Snapshot& config,
                    std::shared_ptr<platform::mongo::Pool> client, std::size_t inline_ids) {
  // Captures config, client and inline_ids by reference, so each handle is built from the same
  // client and the same limit.
  auto make = [&](const char* key, const char* table) {
    return Mgo(config.String(key), table, client).WithInlineIds(inline_ids);
  };
  Handles h;
  h.ModelBlackList = make("db.core", TableBlackList);
  // The database name under "db.prefix" serves as a prefix; ModelZelkUser also reads this key.
  h.ModelItemlog = make("db.prefix", TableItemlog);
  h.ModelHour = make("db.login", TableHour);
  h.ModelHourLogin = make("db.login", TableHourLogin);
  h.ModelLtv = make("db.login", TableLtv);
  h.ModeLogin = make("db.core", TableLogLogin);
  h.ModelPayLiucun = make("db.login", TablePayLiucun);
  h.ModelRegister = make("db.core", TableLogRegister);
  h.ModelLiucun = make("db.login", TableLiucun);
  h.ModelZelkUser = make("db.prefix", TableZelkUser);
  h.ModelStatisticalRecharge = make("db.login", TableStatisticalRecharge);
  h.ModelNoticeInfo = make("db.core", TableNoticeInfo);
  h.ModelPay = make("db.core", TablePay);
  h.ModelServer = make("db.core", TableServer);
  h.ModelUserInfo = make("db.core", TableUserInfo);
  h.ModelWhiteList = make("db.core", TableWhiteList);
  return h;
}

}  // namespace opsdesk::library::mongo::gameinfo
