#pragma once
// The signed-in operator carried with a token: what the sign-in hook hands to the token module.
#include <cstdint>
#include <string>

#include "platform/json/writer.h"

namespace opsdesk::library::bean {

struct SessionUser {
  int64_t Id = 0;
  std::string Uuid;
  std::string Username;
  std::string RealName;
};

// {"id":..,"uuid":..,"username":..,"real_name":..} in that order.
platform::json::Value ToJson(const SessionUser& user);

// Decodes by the JSON keys; members that are missing or of another kind keep their zero value and
// the first such problem is reported in `error` (the decoded fields are kept either way).
struct DecodedUser {
  SessionUser user;
  std::string error;
};
DecodedUser FromJson(const platform::json::Value& value);

// Whether two such values name the same operator record (its id and uuid), whatever else of it
// changed; false when either does not decode.
bool SameOperator(const platform::json::Value& a, const platform::json::Value& b);

}  // namespace opsdesk::library::bean
