#pragma once
// The one JSON writer of every answer. The value model is nlohmann::ordered_json: objects keep the
// order in which keys were inserted (records: declaration order; maps: insert in ascending key order).
// Output: no blanks; '<' '>' '&' as \u003c \u003e \u0026; invalid UTF-8 replaced by U+FFFD; doubles
// that are whole written without a fraction (1.0 -> 1), others in the shortest form that reads back.
#include <nlohmann/json.hpp>
#include <string>

namespace opsdesk::platform::json {

using Value = nlohmann::ordered_json;

std::string Write(const Value& value);
void WriteTo(const Value& value, std::string& out);

// Parses request or stored JSON; on bad input returns nullopt-like discarded value with the error text.
struct ParseResult {
  bool ok = false;
  Value value;
  std::string error;
};
ParseResult Parse(std::string_view text);

}  // namespace opsdesk::platform::json
