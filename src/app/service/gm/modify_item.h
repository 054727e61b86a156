#pragma once
// Item modification: save one change of a player's items as a log, change a log's state, send one
// saved log, list them. Errors are the operator's messages.
#include <cstdint>
#include <string>
#include <string_view>

#include "app/context/context.h"
#include "library/mongo/gameinfo/records.h"
#include "library/mongo/gm/records.h"
#include "platform/core/result.h"
#include "platform/json/writer.h"

namespace opsdesk::app::service::gm {

inline constexpr const char* kModifyItem = "modifyitem";

// The command's arguments after the player id: the mode in decimal, a blank, param.
std::string ModifyItemArgs(int64_t modify_mode, std::string_view param);

// What an operator saves: the values as checked by the handler (modify_mode as received).
struct ModifyItemDraft {
  std::string cmd, serverid, userid, modify_mode, param;
  std::string operator_name;
};

// One log in state saved; its id (24 hex digits). A log the store refuses fails the save.
// server: the register's record of draft.serverid (FindServer).
Result<std::string> SaveModifyItem(const Context& ctx, const ModifyItemDraft& draft,
                                   const library::mongo::gameinfo::ServerInfo& server);

// Sets the state of the log named by id (24 hex digits; another text names no log). Any log of
// the shared collection, a mail log too. Fails as UpdateMailState does.
Status UpdateModifyItemState(const Context& ctx, std::string_view id, int64_t state);

// Sends the saved log named by id to its server, marking it sent or failed.
Status SendModifyItem(const Context& ctx, std::string_view id);

}  // namespace opsdesk::app::service::gm
