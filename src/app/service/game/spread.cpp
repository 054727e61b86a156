/*
 * Reads one server's players as the store groups them by level or by VIP level and turns each
 * group into a row of its count and grouped value.
 */
#include "app/service/game/spread.h"

#include "library/mongo/gamedao/lists.h"
#include "platform/log/log.h"

namespace opsdesk::app::service::game {

using library::mongo::Document;
using platform::json::Value;

Result<Value> SpreadRows(const Context& ctx, std::string_view server_id, Spread spread) {
  const library::mongo::Mgo& users = ctx.game.ModelZelkUser;
  auto cursor = spread == Spread::Level ? library::mongo::gamedao::FindLV(users, server_id)
                                        : library::mongo::gamedao::FindVIP(users, server_id);
  // A failed grouping query returns its error before any row is built.
  OPSDESK_RETURN_IF_ERROR(cursor);
  const char* key = spread == Spread::Level ? "level" : "vipLevel";
  Value rows = Value::array();
  Document doc;
  while (cursor.Next(doc)) {
    const auto* id = doc.Find("_id");
    const auto* value = doc.Find("value");
    // Keys in ascending order: the wire order of the row.
    Value row = Value::object();
    // A missing member gives null in the row instead of failing it.
    row["count"] = value ? value->ToJson() : Value();
    row[key] = id ? id->ToJson() : Value();
    rows.push_back(std::move(row));
  }
  // A cursor error after the last row fails the whole list, dropping the rows read.
  OPSDESK_RETURN_IF_ERROR(library::mongo::PrintedEnd(cursor));
  return rows;
}

}  // namespace opsdesk::app::service::game
