#pragma once
// The game-server register: paged list, save, detail, delete, picker list, batch state change.
#include <cstdint>
#include <map>
#include <string>
#include <string_view>
#include <vector>

#include "app/context/context.h"
#include "library/mongo/gameinfo/records.h"
#include "library/mongo/mgo.h"
#include "platform/core/result.h"
#include "platform/json/writer.h"
#include "platform/mongo/document.h"

namespace opsdesk::app::service::game {

using library::mongo::gameinfo::ServerInfo;

// The 20-key row of the list and the detail.
platform::json::Value ServerRow(const ServerInfo& s);
// The 5-key row of the picker list ("serverid" with a lower-case i).
platform::json::Value PickerRow(const ServerInfo& s);

// The list's filter from the form's texts "name", "channel", "state", "isNew", "isBanreg"; an
// absent or empty value sets no condition.
platform::mongo::Document ServerListFilter(const std::map<std::string, std::string>& params);

// One page of the register as a ListPage of server rows.
Result<platform::json::Value> ListServers(const Context& ctx,
                                          const std::map<std::string, std::string>& params,
                                          int64_t page, int64_t rows);

// Adds a server whose number is new, else updates the stored one. The value is the operator's
// message of success ("添加成功", "修改成功"); the error that of the failure.
Result<std::string> SaveServer(const Context& ctx, const ServerInfo& server);

// The row of server id, or the empty object when none matches or it does not decode; fails when
// the store could not be read.
Result<platform::json::Value> ServerDetail(const Context& ctx, int64_t id);

// Deletes server id; the count deleted (0 or 1), not ok() when the store refused.
Result<int64_t> DeleteServer(const Context& ctx, int64_t id);

// Every server as a picker row, in the reverse of the store's order; null when there is none.
Result<platform::json::Value> PickerList(const Context& ctx);

// Sets the state of each server number (unknown numbers change nothing); fails naming the numbers
// whose update the store refused or could not be asked.
Status UpdateStates(const Context& ctx, const std::vector<int32_t>& ids, std::string_view state);

}  // namespace opsdesk::app::service::game
