#pragma once
// The live figures that the game servers keep in Redis: the cache of recent chat messages per
// server and chat type (list "<server id>:CHAT_INFO_CACHE:<chat type>", one JSON object per
// message) and the number of players online per server (string "ONLINE_NUM:<server_id>", a JSON
// integer). Read only.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "app/context/context.h"
#include "platform/core/result.h"
#include "platform/json/writer.h"

namespace opsdesk::app::service::game {

// One cached chat message as the game writes it.
struct ChatInfo {
  int64_t Uid = 0;
  std::string Name;
  int64_t Type = 0;
  std::string Message;
  int64_t Time = 0;  // Unix milliseconds
  int64_t Status = 0;
};

// A chat element decoded: a JSON object whose members match the fields by name in any letter case
// (others ignored; a missing or null member leaves the field 0 or empty). Nothing for a text that
// is not JSON or a member of the wrong kind (a text for a number, a number with a fraction for an
// integer field).
std::optional<ChatInfo> DecodeChatInfo(std::string_view text);

// An online count decoded: a JSON integer, or 0 for null; nothing for anything else.
std::optional<int64_t> DecodeOnlineCount(std::string_view text);

// The list key of a server's chat type.
std::string ChatKey(std::string_view server_id, std::string_view chat_type);
std::string OnlineKey(std::string_view server_id);

// The text printed when an element or a count does not decode; the answer is then an empty list.
inline constexpr std::string_view kUndecodable = "转换json出现错误";

// The rows of the whole cached list {"message", "name", "serverId", "status", "time", "type",
// "uid"}, the last element first; an empty list when an element does not decode. Fails (logged as
// an ERROR line) when Redis cannot be asked.
Result<platform::json::Value> ChatRows(const Context& ctx, std::string_view server_id,
                                       std::string_view chat_type);

// The rows {"onlineNum" (decimal text, "0" without a count), "serverName"} of every server of the
// register, in the reverse of the store's order, read from Redis in one round trip; an empty list
// when a count does not decode. Fails when the register or Redis cannot be read (Redis: logged as
// an ERROR line).
Result<platform::json::Value> OnlineRows(const Context& ctx);

}  // namespace opsdesk::app::service::game
