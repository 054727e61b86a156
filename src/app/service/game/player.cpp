/*
 * Reads a server's player documents as generic documents. TimeOf turns any stored time form into
 * an Instant, and ProfileRow uses it to build the profile row. FindPlayer builds its query with
 * PlayerFilter and shows only the first match. ItemHoldings fetches many players at once, with a
 * projection, and keeps only those holding the item.
 */
#include "app/service/game/player.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <utility>

#include "library/mongo/gamedao/lists.h"
#include "platform/conv/conv.h"
#include "platform/log/log.h"

namespace opsdesk::app::service::game {

namespace gamedao = library::mongo::gamedao;
namespace time = platform::time;
using platform::json::Value;
using platform::mongo::Document;

namespace {

// The member as its JSON value; null when missing.
Value Stored(const Document* doc, std::string_view key) {
  // A null document is accepted, so callers can pass an embedded document that may be missing,
  // such as pm, without checking it first.
  const platform::mongo::Value* v = doc ? doc->Find(key) : nullptr;
  return v ? v->ToJson() : Value();
}

// Null when the member is missing or is not a document.
const Document* Embedded(const Document& doc, std::string_view key) {
  const platform::mongo::Value* v = doc.Find(key);
  return v ? v->GetDocument() : nullptr;
}

}  // namespace

time::Instant TimeOf(const platform::mongo::Value* value) {
  if (value == nullptr) return {};
  if (auto* i = value->GetInt32()) return time::FromTimestamp(*i);
  if (auto* i = value->GetInt64()) return time::FromTimestamp(*i);
  if (auto* d = value->GetDouble()) {
    // Cut toward zero like any number read as an integer; what no integer holds is no time.
    if (!std::isfinite(*d) || std::fabs(*d) >= 9.2e18) return {};
    return time::FromTimestamp(static_cast<int64_t>(*d));
  }
  if (auto* t = value->GetDateTime()) {
    const int64_t ms = t->millis;
    // Floor division keeps the nanoseconds non-negative. For ms = -1500: -1500/1000 is -1 and the
    // remainder -500 is negative, so sec is -2, and the nanoseconds are (-1500 + 2000) * 1000000 =
    // 500000000.
    const int64_t sec = ms / 1000 - (ms % 1000 < 0 ? 1 : 0);
    return time::Instant{sec, static_cast<int32_t>((ms - sec * 1000) * 1000000)};
  }
  // A text that does not parse gives the zero Instant.
  if (auto* s = value->GetString()) return time::ParseInstant(*s).value_or(time::Instant{});
  return {};
}

Document PlayerFilter(PlayerKey key, std::string_view value) {
  switch (key) {
    case PlayerKey::Nickname:
      return Document{{"playerManager.nickName", value}};
    case PlayerKey::PlayerId:
      return Document{{"_id", platform::mongo::Value::Int(platform::conv::ToInt(value))}};
    case PlayerKey::Account:
      break;
  }
  // Account, and any value outside the enum, falls through to the openId match.
  return Document{{"playerManager.openId", value}};
}

Value ProfileRow(const Document& player) {
  const Document* pm = Embedded(player, "playerManager");
  auto time_text = [&](std::string_view key) {
    const platform::mongo::Value* stored = pm ? pm->Find(key) : nullptr;
    const time::Instant t = TimeOf(stored);
    // When the time cannot be shown as a date, the shown text depends on the stored kind: a text
    // as it is, a stored date as its milliseconds, anything else as JSON.
    if (time::Printable(t)) return time::FormatLong(t);
    // No date can show it: the stored number as it is, rather than a false date.
    std::string plain;
    if (const std::string* text = stored->GetString()) {
      plain = *text;
    } else if (const auto* date = stored->GetDateTime()) {
      plain = std::to_string(date->millis);
    } else {
      plain = platform::json::Write(stored->ToJson());
    }
    // The value comes from stored data, so it is escaped before it goes into the log line.
    platform::log::Warn("player {}: {} {} lies outside the dates that can be shown",
                        platform::json::Write(Stored(&player, "_id")), key,
                        platform::log::Escape(plain));
    return plain;
  };
  // Keys in ascending order: the wire order of the row.
  Value row = Value::object();
  // Keys are assigned in ascending order, because this order is the order the row is sent in.
  row["createTime"] = time_text("createTime");
  row["id"] = Stored(&player, "_id");
  row["level"] = Stored(pm, "level");
  row["loginTime"] = time_text("loginTime");
  row["nickName"] = Stored(pm, "nickName");
  row["openId"] = Stored(pm, "openId");
  return row;
}

Result<std::optional<Value>> FindPlayer(const Context& ctx, std::string_view server_id,
                                        PlayerKey key, std::string_view value) {
  library::mongo::Cursor cursor =
      gamedao::FindUser(ctx.game.ModelZelkUser, PlayerFilter(key, value), server_id);
  OPSDESK_RETURN_IF_ERROR(cursor);
  // Only the first match is shown (players may share a nickname); the rest is not read.
  Document doc;
  // Next is false both at the end and on a read error; PrintedEnd tells the two apart.
  if (!cursor.Next(doc)) {
    OPSDESK_RETURN_IF_ERROR(library::mongo::PrintedEnd(cursor));
    return std::optional<Value>();
  }
  platform::log::PrintLine("1");
  return std::optional<Value>(ProfileRow(doc));
}

Result<Value> ItemHoldings(const Context& ctx, std::string_view server_id,
                           std::string_view player_ids, std::string_view item_id) {
  platform::mongo::Array ids;
  // Each piece separated by '#' becomes an int32 id; "3##5" gives 3, 0 and 5.
  for (const auto& piece : platform::conv::Split(player_ids, '#')) {
    ids.emplace_back(platform::conv::ToInt32(piece));
  }
  const Document filter{{"_id", Document{{"$in", std::move(ids)}}}};
  // The projection fetches only the two members read below.
  const Document projection{{"itemManager.itemMap", 1}, {"playerManager.vipLevel", 1}};
  library::mongo::Cursor cursor =
      gamedao::FindUserList(ctx.game.ModelZelkUser, filter, server_id, projection);
  OPSDESK_RETURN_IF_ERROR(cursor);

  Value rows = Value::array();
  Document doc;
  while (cursor.Next(doc)) {
    const Document* items = Embedded(doc, "itemManager");
    const Document* map = items ? Embedded(*items, "itemMap") : nullptr;
    const Document* pm = Embedded(doc, "playerManager");
    const platform::mongo::Value* entry = map ? map->Find(item_id) : nullptr;
    const Document* held = entry ? entry->GetDocument() : nullptr;
    // Players who do not hold the item, and documents without the members, give no row.
    if (pm == nullptr || held == nullptr || held->empty()) continue;
    Value row = Value::object();
    row["itemId"] = Stored(held, "itemId");
    row["itemNum"] = Stored(held, "itemNum");
    row["uid"] = Stored(&doc, "_id");
    row["vipLevel"] = Stored(pm, "vipLevel");
    rows.push_back(std::move(row));
  }
  OPSDESK_RETURN_IF_ERROR(library::mongo::PrintedEnd(cursor));
  // Reversed so the last document read comes first.
  std::reverse(rows.begin(), rows.end());
  return rows;
}

}  // namespace opsdesk::app::service::game
