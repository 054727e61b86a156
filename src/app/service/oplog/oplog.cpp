/*
 * Builds one sys_log row from the record's table name and primary key, the table's comment, and
 * the audit values the caller gives, then inserts it. The sign-in and sign-out words give log type
 * 1 with no remark. Every other word gives type 2 with the record's JSON, secrets blanked.
 */
#include "app/service/oplog/oplog.h"

#include "app/model/log/log.h"
#include "app/service/oplog/table_comments.h"
#include "platform/log/log.h"

namespace opsdesk::app::service::oplog {

Result<int64_t> SaveLogRow(platform::mysql::Db* db, const library::base::IModel& record,
                           int64_t update_id, const std::string& update_time,
                           const platform::json::Value& remark, std::string_view word) {
  namespace model = app::model::log;
  model::Entity row;
  row.Id = 0;
  // Any word other than the two sign words, even an unknown text, counts as type 2.
  const bool sign = word == kLogin || word == kLogout;
  row.LogType = sign ? 1 : 2;
  row.OperTable = record.TableName();
  row.OperObject = TableComment(db, row.OperTable);
  row.OperId = record.PkVal();
  row.OperType = std::string(word);
  if (!sign) {
    // The copy keeps the caller's value intact; a remark that is not an object is written
    // unchanged.
    platform::json::Value copy = remark;
    // Operator rows never carry their secrets into the log, whoever hands them over.
    for (const char* secret : {"password", "salt"}) {
      if (copy.is_object() && copy.contains(secret)) copy[secret] = "";
    }
    row.OperRemark = platform::json::Write(copy);
  }
  row.Enable = 0;
  row.UpdateTime = update_time;
  row.UpdateId = update_id;
  row.CreateTime = update_time;
  row.CreateId = update_id;
  // Logged writes the ERROR line with table, id and word before the failure is returned.
  OPSDESK_ASSIGN_OR_RETURN(auto res, Logged(model::Insert(db, row), [&](const std::string& e) {
                             platform::log::Error("save log error {} {} {}: {}", row.OperTable,
                                                  row.OperId, row.OperType, e);
                           }));
  return res.rows_affected;
}

}  // namespace opsdesk::app::service::oplog
