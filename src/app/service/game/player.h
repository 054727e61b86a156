#pragma once
// Player lookup and item holdings: the game's player documents of one server ("user" in the
// database db.prefix + server id), read as generic documents.
#include <optional>
#include <string>
#include <string_view>

#include "app/context/context.h"
#include "platform/core/result.h"
#include "platform/json/writer.h"
#include "platform/mongo/document.h"
#include "platform/time/instant.h"

namespace opsdesk::app::service::game {

// The instant of a stored time member: a number or a decimal text is a Unix timestamp of any unit,
// a stored date is that instant, another text is read as a date-time text; a missing member and
// anything that does not read give the zero time.
platform::time::Instant TimeOf(const platform::mongo::Value* value);

// How a player is looked up.
enum class PlayerKey {
  Nickname,  // "playerManager.nickName" equals the text
  PlayerId,  // "_id" equals the integer of the text
  Account,   // "playerManager.openId" equals the text
};

platform::mongo::Document PlayerFilter(PlayerKey key, std::string_view value);

// The profile row of a player document: "id", "nickName", "openId", "level" as stored (null when
// missing), "createTime" and "loginTime" in the long time form.
platform::json::Value ProfileRow(const platform::mongo::Document& player);

// The profile of the first player that matches on the server; nothing when none does. Fails when
// the store could not be asked.
Result<std::optional<platform::json::Value>> FindPlayer(const Context& ctx,
                                                        std::string_view server_id, PlayerKey key,
                                                        std::string_view value);

// How many pieces of item_id each listed player of the server holds: one row {"itemId",
// "itemNum", "uid", "vipLevel"} per player that holds it, in the reverse of the store's order.
// player_ids: ids separated by "#" (an empty piece is player 0). Fails when the store could not
// be read.
Result<platform::json::Value> ItemHoldings(const Context& ctx, std::string_view server_id,
                                           std::string_view player_ids, std::string_view item_id);

}  // namespace opsdesk::app::service::game
