#pragma once
// The JSON answer envelope of every handler: {"code":..,"msg":..,"data":..} in that key order.
#include <cstdint>
#include <string>
#include <string_view>

#include "platform/json/writer.h"

namespace opsdesk::library::resp {

using Value = platform::json::Value;

inline constexpr int SUCCESS = 0;
inline constexpr int FAIL = -1;
inline constexpr int ERROR = -99;
inline constexpr int UNAUTHORIZED = -401;

struct Resp {
  int Code = 0;
  std::string Msg;
  Value Data;  // null unless set

  bool Success() const { return Code == SUCCESS; }
  std::string DataString() const;
  int64_t DataInt() const;
  // Data as a text-keyed map, then the member: null when absent, "" when Data is no map.
  Value Get(std::string_view key) const;
  std::string GetString(std::string_view key) const;
  int64_t GetInt(std::string_view key) const;
  std::string Json() const;  // the wire form; "" when it cannot be encoded
  Value ToValue() const;     // the envelope as one ordered object
};

Resp Succ(Value data);
Resp Fail(std::string msg);
Resp Error(std::string msg);

// The conversions every envelope accessor uses (and the token module's results).
// Text: text unchanged, integer in decimal, Boolean "true"/"false", object or array as JSON, null "".
std::string ToText(const Value& v);
// Integer: numbers truncated, text read leniently ("0x1f", "010" octal, "3.9" -> 3, else 0).
int64_t ToInt(const Value& v);
// Map: an object unchanged, a text holding a JSON object decoded; otherwise nullopt-like: is_null().
Value ToMap(const Value& v);

}  // namespace opsdesk::library::resp
