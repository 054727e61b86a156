#pragma once
// A player's recharge record, as the game keeps it in the player's document on one game server
// (the database "db.prefix" followed by the server id, collection "user").
#include <optional>
#include <string_view>

#include "app/context/context.h"
#include "platform/core/result.h"
#include "platform/json/writer.h"

namespace opsdesk::app::service::gm {

// Whether the server id makes a database name the store accepts: it is part of one, so a "/",
// "\", ".", "$", '"', blank or control character could name another database or none.
bool IsServerDatabase(const Context& ctx, std::string_view serverid);

// The one row of the player whose _id is userid read as a 32-bit integer (lenient, "010" is 8):
// the record's values as stored (null when absent), its creation time as local time text, and the
// request's userid and serverid as given. Nothing when no player matches; fails when the store
// could not be read (the reason printed).
Result<std::optional<platform::json::Value>> RechargeInfoRow(const Context& ctx,
                                                             std::string_view serverid,
                                                             std::string_view userid);

}  // namespace opsdesk::app::service::gm
