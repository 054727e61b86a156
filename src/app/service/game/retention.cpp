/*
 * DayRows is the day walk shared by retention and LTV. For each given date it queries FindLiuCun
 * by creatday, folds every record into one row with an adder made fresh for that day, sorts the
 * row's keys, reverses the rows and prints them. RetentionRows supplies an adder that writes the
 * day counts. StoredWhole is the fallback reader for records that do not decode, and
 * CheckStatisticsServer rejects server ids that would make an invalid per-server collection name.
 */
#include "app/service/game/retention.h"

#include <algorithm>

#include "library/mongo/gamedao/player_stats.h"
#include "library/mongo/gameinfo/records.h"
#include "library/mongo/util/record.h"
#include "platform/log/log.h"
#include "platform/mongo/client.h"

namespace opsdesk::app::service::game {

namespace ptime = platform::time;
using library::mongo::Document;
using platform::json::Value;

// A missing member, or one that is not an integer, gives 0.
int64_t StoredWhole(const Document& doc, const char* key) {
  const auto* v = doc.Find(key);
  if (v == nullptr) return 0;
  return v->ToInt64().value_or(0);
}

Status CheckStatisticsServer(const library::mongo::Mgo& handle, std::string_view server_id) {
  // An empty id selects no per-server collection, so there is no name to check.
  if (server_id.empty()) return Ok();
  const auto per_server = handle.ServerCollection(server_id);
  if (!platform::mongo::CheckCollectionName(per_server.database(), per_server.collection()).ok())
    return InvalidError("serverid 不是有效的区服编号：" + std::string(server_id));
  return Ok();
}

Result<Value> DayRows(const library::mongo::Mgo& handle, const std::vector<ptime::Date>& days,
                      std::string_view server_id, const std::function<RecordAdder()>& new_adder) {
  Value rows = Value::array();
  // Rows follow the given order and are reversed at the end, so the last given day comes first.
  for (const ptime::Date& day : days) {
    const std::string creatday = ptime::FormatDate(day);
    auto cursor =
        library::mongo::gamedao::FindLiuCun(handle, Document{{"creatday", creatday}}, server_id);
    OPSDESK_RETURN_IF_ERROR(cursor);
    Value row = Value::object();
    row["creatday"] = creatday;
    // One adder per day, so no state carries between days.
    const RecordAdder add = new_adder();
    Document doc;
    while (cursor.Next(doc)) add(doc, row);
    // Catches a read error that ended the loop early; any failure fails the whole list.
    OPSDESK_RETURN_IF_ERROR(library::mongo::PrintedEnd(cursor));
    rows.push_back(platform::json::SortedKeys(row));  // a map: keys in ascending order
  }
  std::reverse(rows.begin(), rows.end());  // the newest day first
  platform::log::PrintLine(platform::json::Write(rows));
  return rows;
}

Result<Value> RetentionRows(const library::mongo::Mgo& handle, const std::vector<ptime::Date>& days,
                            std::string_view server_id) {
  return DayRows(handle, days, server_id, [] {
    return [](const Document& doc, Value& row) {
      auto record = library::mongo::util::FromDocument<library::mongo::gameinfo::LogLiucun>(doc);
      int64_t newuser = 0, k = 0, count = 0;
      if (record.ok()) {
        newuser = record->NewUser;
        k = record->Day;
        count = record->DayCount;
      } else {
        newuser = StoredWhole(doc, "newuser");
        k = StoredWhole(doc, "day");
        count = StoredWhole(doc, "daycount");
      }
      row["new"] = newuser;
      // A later record with the same offset k overwrites the earlier count.
      row["day" + std::to_string(k)] = count;
      // Logged after the row is written, so the values read by hand still count.
      if (!record.ok()) platform::log::Stderr(record.error());
    };
  });
}

}  // namespace opsdesk::app::service::game
