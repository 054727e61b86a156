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

// Data converts by the rules of platform/conv (lenient integers, texts, maps).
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
  Value ToValue() const&;    // the envelope as one ordered object
  Value ToValue() &&;        // the same, taking Data instead of copying it
};

// The envelope written straight into `out` around data that the caller writes between the two
// calls (one JSON value, with the writer's pieces): the same bytes as Json() of the envelope that
// holds that value.
void OpenEnvelope(int code, std::string_view msg, std::string& out);
void CloseEnvelope(std::string& out);

Resp Succ(Value data);
Resp Fail(std::string msg);
Resp Error(std::string msg);

}  // namespace opsdesk::library::resp
