/*
 * Answers two live views from Redis: the chat messages cached for one server and channel, and the
 * online count of every server listed in the server collection. Values read from Redis are decoded
 * as JSON leniently. A Redis failure, including no client configured, goes through FromRedis, so
 * the operator gets one fixed message while the log keeps the cause. Each row is built with its
 * keys in ascending order, and the list is reversed before it is returned.
 */
#include "app/service/game/live.h"

#include <algorithm>
#include <cctype>
#include <cstdint>
#include <utility>
#include <vector>

#include "app/service/shared/record_list.h"
#include "library/mongo/gamedao/lists.h"
#include "library/mongo/gameinfo/records.h"
#include "platform/log/log.h"
#include "platform/time/time.h"

namespace opsdesk::app::service::game {

using library::mongo::gameinfo::ServerInfo;
using platform::json::Value;

namespace {

// A JSON integer into out; null leaves out as it is. False for any other kind.
bool IntegerInto(const Value& v, int64_t& out) {
  if (v.is_null()) return true;
  if (v.is_number_integer() && !v.is_number_unsigned()) {
    out = v.get<int64_t>();
    return true;
  }
  // Unsigned values are handled on their own: one above INT64_MAX, such as 2^63, gives false, as
  // does a float.
  if (v.is_number_unsigned() && v.get<uint64_t>() <= static_cast<uint64_t>(INT64_MAX)) {
    out = static_cast<int64_t>(v.get<uint64_t>());
    return true;
  }
  return false;
}

bool TextInto(const Value& v, std::string& out) {
  if (v.is_null()) return true;
  if (!v.is_string()) return false;
  out = v.get<std::string>();
  return true;
}

std::string Lower(std::string_view s) {
  std::string out(s);
  // Each byte is cast to unsigned char first, since std::tolower on a negative char is undefined.
  for (auto& c : out) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return out;
}

// Redis's answer to `what`. Where Redis could not be asked, the operator sees a failure and the
// log says why.
template <class T>
Result<T> FromRedis(std::string_view what, Result<T> got) {
  // Success passes through untouched; on failure the Redis error reaches only the log.
  if (got) return got;
  platform::log::Error("redis {} failed: {}", what, got.error());
  return Result<T>::Fail("查询失败");
}

}  // namespace

std::optional<ChatInfo> DecodeChatInfo(std::string_view text) {
  auto parsed = platform::json::Parse(text);
  if (!parsed.ok) return std::nullopt;
  ChatInfo chat;
  // A JSON null decodes into the empty message, as a null member leaves its field empty.
  if (parsed.value.is_null()) return chat;
  if (!parsed.value.is_object()) return std::nullopt;
  // Keys match whatever their case, so "UID" and "uid" both fill Uid; unknown keys are ignored,
  // and one recognised member of the wrong kind rejects the whole message.
  for (const auto& [key, v] : parsed.value.items()) {
    const std::string name = Lower(key);
    bool fits = true;
    if (name == "uid") {
      fits = IntegerInto(v, chat.Uid);
    } else if (name == "name") {
      fits = TextInto(v, chat.Name);
    } else if (name == "type") {
      fits = IntegerInto(v, chat.Type);
    } else if (name == "message") {
      fits = TextInto(v, chat.Message);
    } else if (name == "time") {
      fits = IntegerInto(v, chat.Time);
    } else if (name == "status") {
      fits = IntegerInto(v, chat.Status);
    }
    if (!fits) return std::nullopt;
  }
  return chat;
}

std::optional<int64_t> DecodeOnlineCount(std::string_view text) {
  auto parsed = platform::json::Parse(text);
  int64_t count = 0;
  // The text must be a bare JSON integer: "12" gives 12, "null" gives 0 because null leaves count
  // unchanged, and a quoted "\"12\"" gives nullopt.
  if (!parsed.ok || !IntegerInto(parsed.value, count)) return std::nullopt;
  return count;
}

std::string ChatKey(std::string_view server_id, std::string_view chat_type) {
  // Server "3" and channel "1" give "3:CHAT_INFO_CACHE:1".
  return std::string(server_id) + ":CHAT_INFO_CACHE:" + std::string(chat_type);
}

std::string OnlineKey(std::string_view server_id) { return "ONLINE_NUM:" + std::string(server_id); }

Result<Value> ChatRows(const Context& ctx, std::string_view server_id, std::string_view chat_type) {
  const std::string key = ChatKey(server_id, chat_type);
  if (!ctx.redis) return FromRedis<Value>("LRANGE", Error{"no [redis] default configured"});
  // Indexes 0 to -1 read the whole list.
  OPSDESK_ASSIGN_OR_RETURN(const auto list, FromRedis("LRANGE", ctx.redis->LRange(key, 0, -1)));
  Value rows = Value::array();
  for (const auto& element : list) {
    auto chat = DecodeChatInfo(element);
    if (!chat) {
      // One undecodable element turns the whole answer into an empty list, not an error.
      platform::log::PrintLine(kUndecodable);
      return Value::array();
    }
    // Keys in ascending order: the wire order of the row.
    Value row = Value::object();
    row["message"] = chat->Message;
    row["name"] = chat->Name;
    row["serverId"] = std::string(server_id);
    row["status"] = chat->Status;
    // Time is in milliseconds; integer division drops the fraction, so 5999 becomes second 5.
    row["time"] = platform::time::FormatDateTime(chat->Time / 1000);
    row["type"] = chat->Type;
    row["uid"] = chat->Uid;
    rows.push_back(std::move(row));
  }
  std::reverse(rows.begin(), rows.end());
  return rows;
}

Result<Value> OnlineRows(const Context& ctx) {
  library::mongo::Cursor cursor =
      library::mongo::gamedao::FindServerInfoList(ctx.game.ModelServer, {});
  if (!cursor.ok()) return Result<Value>::Fail("查询失败");
  std::vector<ServerInfo> servers;
  platform::mongo::Document doc;
  while (cursor.Next(doc)) {
    if (auto s = shared::DecodeRecord<ServerInfo>(doc)) servers.push_back(std::move(*s));
  }
  // A read error partway through fails the whole answer, even when some servers were already read.
  if (!cursor.error().empty()) {
    platform::log::PrintLine(cursor.error());
    return Result<Value>::Fail("查询失败");
  }

  std::vector<std::string> keys;
  keys.reserve(servers.size());
  for (const auto& s : servers) keys.push_back(OnlineKey(s.ServerId));
  std::vector<std::optional<std::string>> counts;
  // With no servers Redis is not asked, counts stays empty and the loop below never runs.
  if (!keys.empty()) {
    if (!ctx.redis) return FromRedis<Value>("MGET", Error{"no [redis] default configured"});
    // One round trip for every server; a key that is missing (or holds no string) reads as nil.
    OPSDESK_ASSIGN_OR_RETURN(counts, FromRedis("MGET", ctx.redis->MGet(keys)));
  }

  Value rows = Value::array();
  for (size_t i = 0; i < servers.size(); ++i) {
    int64_t count = 0;
    // MGET answers one value per key in key order, so counts[i] belongs to servers[i]; a nil
    // counts as 0.
    if (counts[i]) {
      auto decoded = DecodeOnlineCount(*counts[i]);
      if (!decoded) {
        platform::log::PrintLine(kUndecodable);
        return Value::array();
      }
      count = *decoded;
    }
    Value row = Value::object();
    row["onlineNum"] = std::to_string(count);
    row["serverName"] = servers[i].Name;
    rows.push_back(std::move(row));
  }
  std::reverse(rows.begin(), rows.end());
  platform::log::PrintLine(platform::json::Write(rows));
  return rows;
}

}  // namespace opsdesk::app::service::game
