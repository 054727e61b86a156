/*
 * Keeps a change to a player's items as a log in state saved and sends it later by id.
 * SaveModifyItem writes the log and returns its hex id. SendModifyItem reads the log back through
 * SendStoredLog and sends it with SendGM, using the stored player id and ModifyItemArgs built from
 * the stored mode and param. UpdateModifyItemState sets a log's state directly.
 */
#include "app/service/gm/modify_item.h"

#include <optional>
#include <utility>

#include "app/service/gm/gm_common.h"
#include "app/service/shared/record_list.h"
#include "platform/conv/conv.h"
#include "platform/time/time.h"

namespace opsdesk::app::service::gm {

using library::mongo::gm::ModifyItemLog;
using platform::json::Value;
using platform::mongo::Document;
using platform::mongo::ObjectId;

// For example, mode 3 and param "1001 5" give "3 1001 5".
std::string ModifyItemArgs(int64_t modify_mode, std::string_view param) {
  std::string out = std::to_string(modify_mode);
  out.append(" ").append(param);
  return out;
}

Result<std::string> SaveModifyItem(const Context& ctx, const ModifyItemDraft& draft,
                                   const ServerInfo& server) {
  ModifyItemLog log;
  log.Id = ObjectId::Generate();
  // The player id is stored whole: a "#" in it does not split it as mail does.
  log.UserId = draft.cmd == kModifyItem ? draft.userid : std::string();
  log.ServerId = draft.serverid;
  log.ServerName = server.Name;
  log.Param = draft.param;
  // The mode arrives as text and is stored as an integer. The send formats this stored integer
  // back into text, not the text that was received.
  log.ModifyMode = platform::conv::ToInt(draft.modify_mode);
  log.Cmd = draft.cmd;
  log.GMIp = server.GMIp;
  log.GMPort = server.GMPort;
  log.UpdateUser = draft.operator_name;
  log.UpdateTime = StampNow(ctx);
  log.State = library::mongo::gm::StateSaved;
  // An id the store did not take names no log: it is not handed out as saved.
  if (!ctx.gm.ModelModifyItemLog.InsertRecord(log)) return Result<std::string>::Fail("保存失败");
  // This hex id is what UpdateModifyItemState and SendModifyItem take.
  return log.Id.Hex();
}

Status UpdateModifyItemState(const Context& ctx, std::string_view id, int64_t state) {
  return StateUpdated(SetLogState(ctx.gm.ModelModifyItemLog, id, state));
}

Status SendModifyItem(const Context& ctx, std::string_view id) {
  return SendStoredLog<ModifyItemLog>(
      ctx, ctx.gm.ModelModifyItemLog, ctx.game.ModelServer, id,
      [&ctx](const ModifyItemLog& log, const ServerInfo& server) -> std::optional<StoredCommand> {
        // Only a log saved with cmd "modifyitem" yields a command. A log of any other cmd also has
        // an empty player id from the save.
        if (log.Cmd != kModifyItem) return std::nullopt;
        return StoredCommand{
            CommandFor(ctx, server, log.Cmd, log.UserId, ModifyItemArgs(log.ModifyMode, log.Param)),
            &library::netutil::Gmcmd::SendGM};
      });
}

}  // namespace opsdesk::app::service::gm
