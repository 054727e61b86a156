#pragma once
// The operation log's writer: one sys_log row per insert, update, delete, sign-in and sign-out.
#include <cstdint>
#include <string>
#include <string_view>

#include "library/base/imodel.h"
#include "library/orm/record.h"
#include "platform/core/result.h"
#include "platform/json/writer.h"
#include "platform/mysql/mysql.h"

namespace opsdesk::app::service::oplog {

inline constexpr std::string_view kInsert = "插入";
inline constexpr std::string_view kUpdate = "更新";
inline constexpr std::string_view kDelete = "删除";
inline constexpr std::string_view kLogin = "登录";
inline constexpr std::string_view kLogout = "登出";

// Writes on db the row for a record whose JSON form (remark) and audit values the caller gives. Log
// type 1 and an empty remark for the sign-in and sign-out words, else 2 and the remark with
// "password" and "salt" blanked. A failed insert leaves an ERROR line and is returned (callers drop
// it).
Result<int64_t> SaveLogRow(platform::mysql::Db* db, const library::base::IModel& record,
                           int64_t update_id, const std::string& update_time,
                           const platform::json::Value& remark, std::string_view word);

// Any record of a table model with the audit fields UpdateId and UpdateTime.
template <typename E>
Result<int64_t> SaveLog(platform::mysql::Db* db, const E& record, std::string_view word) {
  return SaveLogRow(db, record, record.UpdateId, record.UpdateTime, library::orm::ToJson(record),
                    word);
}

}  // namespace opsdesk::app::service::oplog
