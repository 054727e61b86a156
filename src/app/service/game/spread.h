#pragma once
// How the players of one game server spread over levels and VIP levels: the game's player
// documents ("user" in the database db.prefix + server id) grouped in the store.
#include <string_view>

#include "app/context/context.h"
#include "platform/core/result.h"
#include "platform/json/writer.h"

namespace opsdesk::app::service::game {

enum class Spread {
  Level,     // "playerManager.level", rows {"count", "level"}
  VipLevel,  // "playerManager.vipLevel", rows {"count", "vipLevel"}
};

// One row per stored value in the store's ascending order (players without the field: one row
// whose value is null, first), the values as stored. The server id must already name a valid
// database (shared::CheckServerDatabase). Fails when the grouping or the read of its results
// fails.
Result<platform::json::Value> SpreadRows(const Context& ctx, std::string_view server_id,
                                         Spread spread);

}  // namespace opsdesk::app::service::game
