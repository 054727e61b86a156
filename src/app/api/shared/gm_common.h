#pragma once
// What the console and GM handlers share when they read a request: request values that carry a
// JSON object, and the signed-in operator who stamps a log.
#include <string>
#include <string_view>

#include "app/context/context.h"
#include "platform/json/writer.h"
#include "platform/web/request.h"

namespace opsdesk::app::api::shared {

// ---- request values that carry a JSON object -------------------------------------------------

// The object of a text that begins with "{", ends with "}" and decodes as a JSON object; an
// empty object for any other text.
platform::json::Value ObjectOfText(std::string_view text);
// A value that is an object, or a text holding one (as above); an empty object otherwise.
platform::json::Value ObjectOfValue(const platform::json::Value& value);
// The text of the member ("" when absent; numbers in decimal).
std::string MemberText(const platform::json::Value& object, const char* key);

// ---- operator --------------------------------------------------------------------------------

// The signed-in operator's user name ("" without a valid token).
std::string Operator(platform::web::Request& request, const Context& ctx);

}  // namespace opsdesk::app::api::shared
