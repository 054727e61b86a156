/*
 * Reads a player's recharge record from a game server's database and returns it as one JSON row.
 * IsServerDatabase checks that the store's database prefix followed by the server id forms a name
 * the store accepts. RechargeInfoRow looks the player up by integer _id and walks playerManager
 * then rechargeInfo in the first match. It copies a fixed set of values plus a formatted creation
 * time.
 */
#include "app/service/gm/recharge.h"

#include <string>

#include "library/mongo/gamedao/lists.h"
#include "platform/conv/conv.h"
#include "platform/log/log.h"
#include "platform/mongo/client.h"
#include "platform/time/time.h"

namespace opsdesk::app::service::gm {

using platform::json::Value;
using platform::mongo::Document;

namespace {

// The embedded document at key, or nothing when it is absent or no document.
const Document* Embedded(const Document* doc, std::string_view key) {
  const platform::mongo::Value* v = doc ? doc->Find(key) : nullptr;
  // A missing key or a value that is not a document both give null, which lets the lookups be
  // chained.
  return v ? v->GetDocument() : nullptr;
}

}  // namespace

bool IsServerDatabase(const Context& ctx, std::string_view serverid) {
  return platform::mongo::CheckDatabaseName(ctx.gm.ModelRechargeInfo.database() +
                                            std::string(serverid))
      .ok();
}

Result<std::optional<Value>> RechargeInfoRow(const Context& ctx, std::string_view serverid,
                                             std::string_view userid) {
  using Row = std::optional<Value>;
  const int32_t uid = platform::conv::ToInt32(userid);
  platform::mongo::Cursor cursor = library::mongo::gamedao::FindRechargeInfo(
      ctx.gm.ModelRechargeInfo, Document{{"_id", uid}}, serverid);
  OPSDESK_RETURN_IF_ERROR(cursor);
  OPSDESK_ASSIGN_OR_RETURN(auto players, Logged(cursor.All(), platform::log::PrintLine));
  // No match counts as success with no row, not as a failure.
  if (players.empty()) return Row();

  // If playerManager or rechargeInfo is missing, record stays null and every copied value comes
  // out as JSON null.
  const Document* record = Embedded(Embedded(&players.front(), "playerManager"), "rechargeInfo");
  auto stored = [&](std::string_view key) -> Value {
    const platform::mongo::Value* v = record ? record->Find(key) : nullptr;
    return v ? v->ToJson() : Value(nullptr);
  };
  // createTime is divided by 1000 before formatting. For example, 1700000000123 is shown as the
  // local time of second 1700000000.
  const int64_t created_ms = platform::conv::ToInt(stored("createTime"));

  Value row = Value::object();
  // userid is returned as given, not as the parsed id. So "010" shows as "010" even though it
  // matched _id 8.
  row["userid"] = std::string(userid);
  row["servername"] = std::string(serverid);
  for (const char* key :
       {"saveAmt", "soulCrystalAmt", "monthSaveAmt", "smonthSaveAmt", "isFirst", "isDayFirst"}) {
    row[key] = stored(key);
  }
  row["createTime"] = platform::time::FormatDateTime(created_ms / 1000);
  // A map on the wire: its keys, and those of any document among the game's values, sorted.
  return Row(platform::json::SortedKeys(row));
}

}  // namespace opsdesk::app::service::gm
