#pragma once
// Conversions between texts, numbers and maps, used wherever a request or stored value is read as
// another kind. One place for the lenient number rule, so that every reader agrees.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/json/writer.h"

namespace opsdesk::platform::conv {

// Text to integer, leniently: an optional "+" or "-"; "0x"/"0X" and hexadecimal digits; a leading
// "0" and octal digits ("010" is 8); decimal digits; a decimal fraction cut toward zero ("-3.9" is
// -3); anything else, the empty text and blanks included, is 0. A value beyond the 64-bit range
// saturates at the nearest bound (INT64_MAX / INT64_MIN) instead of wrapping.
int64_t ToInt(std::string_view text);

// The same rule, telling a text that is no number (nullopt) from one that reads as 0.
std::optional<int64_t> ReadInt(std::string_view text);

// The same, saturated to the 32-bit range.
int32_t ToInt32(std::string_view text);

// A value to integer: integers as they are (unsigned ones above INT64_MAX saturate), doubles cut
// toward zero (NaN gives 0, out-of-range values saturate), texts by the lenient rule, true 1,
// everything else 0.
int64_t ToInt(const json::Value& value);
int32_t ToInt32(const json::Value& value);

// Texts go by the lenient rule, not through a JSON value.
inline int64_t ToInt(const std::string& text) { return ToInt(std::string_view(text)); }
inline int64_t ToInt(const char* text) { return ToInt(std::string_view(text)); }
inline int32_t ToInt32(const std::string& text) { return ToInt32(std::string_view(text)); }
inline int32_t ToInt32(const char* text) { return ToInt32(std::string_view(text)); }

// A value to text: a text unchanged, integers in decimal, doubles in the JSON writer's form (3.0 is
// "3"), Booleans "true"/"false", null "", objects and arrays as their JSON text.
std::string ToText(const json::Value& value);

// A value to a map: an object unchanged, a text that holds a JSON object decoded; nullopt
// otherwise.
std::optional<json::Value> ToMap(const json::Value& value);

// Text to a double: a decimal number with optional sign, fraction and exponent; anything else 0.
double ToDouble(std::string_view text);

// The pieces of text between the separators, empty pieces kept: "1#2#" gives "1", "2", "" and
// the empty text gives one empty piece.
std::vector<std::string> Split(std::string_view text, char separator);

// "parent_id", "parentId" and "PARENTID" all normalise to "parentid": the request binding rule.
std::string NormaliseKey(std::string_view key);

}  // namespace opsdesk::platform::conv
