#pragma once
// The game's notices: save (new or changed alike), one notice, delete; the paged list is a view of
// app/api/game.
#include <cstdint>
#include <string_view>

#include "app/context/context.h"
#include "library/mongo/gameinfo/records.h"
#include "library/mongo/mgo.h"
#include "platform/core/result.h"
#include "platform/json/writer.h"

namespace opsdesk::app::service::game {

using library::mongo::gameinfo::NoticeInfo;

// Saves the notice under its identifier, creating it when none has it; its publishing time is
// publishtime read leniently (a date alone is local midnight, digits a Unix timestamp). Ok when
// the store created or changed the notice; kInvalid when publishtime is no date-time (nothing is
// written), kRefused when the notice already held these values, the store's failure when it
// refused.
Status SaveNotice(const Context& ctx, NoticeInfo notice, std::string_view publishtime);

// The notice whose identifier is the decimal text of id ("publishtime" in milliseconds), or the
// empty object when none has it or it does not decode; fails when the store does.
Result<platform::json::Value> NoticeDetail(const Context& ctx, int64_t id);

// Deletes the notice whose identifier is the decimal text of id: the count deleted (0 or 1), not
// ok() when the store refused.
Result<int64_t> DeleteNotice(const Context& ctx, int64_t id);

}  // namespace opsdesk::app::service::game
